/*
 * Asks Jupiter for a quote and for the swap transaction built from it, reporting failures as
 * Result values. Both round trips go through json_reply, which settles transport and status errors
 * before a body is parsed. The quote stays raw JSON: quote_amount and quote_units read single
 * members from it, and swap_request_body embeds it unchanged. A trade therefore runs fetch_quote,
 * swap_request_body and fetch_swap_transaction in that order, and no state is kept here between
 * the steps.
 */
#include "jupiter/swap.hpp"

#include <charconv>
#include <optional>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/http/status.hpp"
#include "platform/json/member.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/text/base64.hpp"

namespace kelvaro::jupiter {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using platform::Result;

constexpr std::string_view kPriorityLevel = "high";

// Digits only: a sign, a point, an exponent or a word such as "NaN" is no amount of base units.
template <typename Number>
std::optional<Number> digits_value(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  Number value = 0;
  // Overflow arrives as a fault: "18446744073709551616" is refused for a 64-bit unsigned Number,
  // yet reads as about 1.8e19 for a double.
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (fault != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing member, a member that is not a string and a string with bad digits all end in the same
// error, so callers cannot tell them apart.
template <typename Number>
Result<Number> amount_member(const json& quote, std::string_view name) {
  const json* amount = platform::json::json_member(quote, name);
  if (amount != nullptr && amount->is_string())
    if (std::optional<Number> value = digits_value<Number>(amount->get_ref<const std::string&>()))
      return *value;
  return platform::fail("quote has no " + std::string(name));
}

// The JSON body of a reply whose status is below 400.
asio::awaitable<Result<json>> json_reply(const platform::http::HttpClient& http,
                                         platform::http::HttpRequest request) {
  Result<platform::http::HttpResponse> response = co_await http.send(std::move(request));
  if (!response) co_return platform::fail(std::move(response.error()));
  // Checked before decoding, so an error page is reported by its status and not as a JSON failure.
  if (std::optional<platform::Error> status = platform::http::status_error(*response))
    co_return platform::fail(std::move(*status));
  platform::json::JsonParser parser;
  co_return platform::http::decode_body(*response, [&parser](std::string_view body) {
    return platform::json::read_json<json>(parser, body);
  });
}

}  // namespace

std::string_view mode_text(SwapMode mode) {
  return mode == SwapMode::ExactIn ? "ExactIn" : "ExactOut";
}

platform::http::HttpRequest quote_request(const JupiterClient& client, const QuoteQuery& query) {
  return jupiter_get(client, kQuotePath)
      .query_pair("inputMint", query.input_mint)
      .query_pair("outputMint", query.output_mint)
      .query_pair("amount", std::to_string(query.amount))
      .query_pair("swapMode", std::string(mode_text(query.mode)))
      .query_pair("slippageBps", std::to_string(query.slippage_bps))
      .query_pair("instructionVersion", "V2");
}

// The query is taken by value and so lives in the coroutine's frame across the suspension; client
// and http are only referenced and must outlive the awaited call.
asio::awaitable<Result<json>> fetch_quote(const JupiterClient& client,
                                          const platform::http::HttpClient& http,
                                          QuoteQuery query) {
  // Arguments are named values: g++ 12 mishandles temporaries made inside a co_await.
  platform::http::HttpRequest request = quote_request(client, query);
  co_return co_await json_reply(http, std::move(request));
}

// A double holds whole numbers exactly up to 2^53, so "9007199254740993" comes back as
// 9007199254740992; quote_units keeps every digit.
Result<double> quote_amount(const json& quote, std::string_view name) {
  return amount_member<double>(quote, name);
}

Result<std::uint64_t> quote_units(const json& quote, std::string_view name) {
  return amount_member<std::uint64_t>(quote, name);
}

std::string swap_request_body(const json& quote, std::string_view user_public_key,
                              std::uint64_t max_priority_fee_lamports) {
  // The brace depth decides the JSON type: a list whose elements are all pairs starting with a
  // string becomes an object. The outer pair of braces around "priorityLevelWithMaxLamports"
  // therefore makes a one-member object; without it the value would be a two-element array.
  const json body = {
      {"dynamicComputeUnitLimit", true},
      {"prioritizationFeeLamports",
       {{"priorityLevelWithMaxLamports",
         {{"maxLamports", max_priority_fee_lamports}, {"priorityLevel", kPriorityLevel}}}}},
      {"quoteResponse", quote},
      {"userPublicKey", user_public_key},
  };
  return platform::json::write_compact(body);
}

Result<SwapTransaction> read_swap_reply(const json& reply) {
  const json* transaction = platform::json::json_member(reply, "swapTransaction");
  // The type is tested first because get_ref throws when the value is not a string.
  if (transaction == nullptr || !transaction->is_string())
    return platform::fail("swap response has no transaction");
  Result<std::vector<std::uint8_t>> bytes =
      platform::text::base64_decode(transaction->get_ref<const std::string&>());
  if (!bytes)
    return platform::fail(std::move(bytes.error()).context("swap transaction is not base64"));
  const std::optional<std::uint64_t> height =
      platform::json::json_unsigned(platform::json::json_member(reply, "lastValidBlockHeight"));
  // The reply fails as a whole without a readable height, even though its transaction has already
  // been decoded.
  if (!height) return platform::fail("swap response has no lastValidBlockHeight");
  return SwapTransaction{.transaction = std::move(*bytes), .last_valid_block_height = *height};
}

// The body is moved into the request, so a caller that wants to post it again must keep a copy.
asio::awaitable<Result<SwapTransaction>> fetch_swap_transaction(
    const JupiterClient& client, const platform::http::HttpClient& http, std::string body) {
  platform::http::HttpRequest request = jupiter_post(client, kSwapPath).json(std::move(body));
  Result<json> reply = co_await json_reply(http, std::move(request));
  if (!reply) co_return platform::fail(std::move(reply.error()));
  co_return read_swap_reply(*reply);
}

}  // namespace kelvaro::jupiter
