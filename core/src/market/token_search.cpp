/*
 * Asks Jupiter's token search about one symbol and reduces the answer to at most one token. The
 * coroutine waits for request budget, sends the request, checks the status, decodes the body and
 * picks a hit; an error at one of these steps ends the lookup and becomes its result. Token, no
 * token or error then leaves in a single message on the channel.
 */
#include "market/token_search.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/async/exceptions_as_errors.hpp"
#include "platform/http/status.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/text/unicode_case.hpp"

namespace kelvaro::market {
namespace {

using TokenResult = platform::Result<std::optional<model::JupToken>>;

constexpr std::string_view kSearchPath = "/tokens/v2/search";

// The hit's symbol, every leading "$" dropped, equals the searched one but for ASCII case.
bool same_symbol(std::string_view hit_symbol, std::string_view symbol) {
  // A text without any other character makes the find return npos, and the min turns that into the
  // whole length, since removing more than the view holds is undefined. "$$WIF" gives position 2
  // and leaves "WIF"; "$$" leaves an empty text.
  hit_symbol.remove_prefix(std::min(hit_symbol.find_first_not_of('$'), hit_symbol.size()));
  return platform::text::equal_ignoring_ascii_case(hit_symbol, symbol);
}

// The hit's liquidity when the hit qualifies for the symbol.
std::optional<double> qualifying_liquidity(const nlohmann::json& hit, std::string_view symbol) {
  if (!hit.is_object()) return std::nullopt;
  // Only a JSON true counts: a missing flag, a null or the text "true" disqualifies the hit.
  const auto verified = hit.find("isVerified");
  if (verified == hit.end() || !verified->is_boolean() || !verified->get<bool>())
    return std::nullopt;
  const auto hit_symbol = hit.find("symbol");
  if (hit_symbol == hit.end() || !hit_symbol->is_string() ||
      !same_symbol(hit_symbol->get_ref<const std::string&>(), symbol))
    return std::nullopt;
  const auto liquidity = hit.find("liquidity");
  if (liquidity == hit.end() || !liquidity->is_number()) return std::nullopt;
  const double value = liquidity->get<double>();
  // The limit itself qualifies, so 100000 passes and 99999.9 does not. The negated comparison
  // would refuse a NaN as well.
  if (!(value >= kMinTokenLiquidity)) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> decimals_of(const nlohmann::json& decimals) {
  // The parser stores non-negative integers as unsigned, so 6 is handled here and -1 reaches the
  // signed branch. The range is tested before narrowing, because 256 would otherwise wrap to 0. A
  // fraction or a number written as 9.0 matches neither branch and gives none.
  if (decimals.is_number_unsigned()) {
    const auto value = decimals.get<std::uint64_t>();
    if (value <= 255) return static_cast<std::uint8_t>(value);
  } else if (decimals.is_number_integer()) {
    const auto value = decimals.get<std::int64_t>();
    if (value >= 0 && value <= 255) return static_cast<std::uint8_t>(value);
  }
  return std::nullopt;
}

// Without a text id or usable decimals there is no token, while a missing or non-text name merely
// leaves the name empty.
std::optional<model::JupToken> token_of(const nlohmann::json& hit) {
  const auto id = hit.find("id");
  const auto decimals = hit.find("decimals");
  if (id == hit.end() || !id->is_string() || decimals == hit.end()) return std::nullopt;
  const std::optional<std::uint8_t> places = decimals_of(*decimals);
  if (!places) return std::nullopt;
  const auto name = hit.find("name");
  return model::JupToken{
      .mint = id->get<std::string>(),
      .decimals = *places,
      .name = name != hit.end() && name->is_string() ? name->get<std::string>() : std::string(),
  };
}

TokenResult read_hits(std::string_view symbol, const platform::http::HttpResponse& response) {
  platform::json::JsonParser parser;
  // The elements stay raw JSON, so one malformed hit is passed over during the picking instead of
  // failing the whole answer.
  auto hits = platform::http::decode_body(response, [&](std::string_view body) {
    return platform::json::read_json<std::vector<nlohmann::json>>(parser, body);
  });
  if (!hits) return std::unexpected(std::move(hits.error()));
  return pick_token_hit(symbol, *hits);
}

// `symbol` and `http_client` are references kept across suspensions; they stay valid because
// search_tokens holds both in its own frame while it awaits this coroutine.
asio::awaitable<TokenResult> look_up_token(const std::string& symbol,
                                           jupiter::SharedJupiterClient jupiter,
                                           const platform::http::HttpClient& http_client) {
  co_await jupiter::wait_for_budget(jupiter, 1);
  auto response = co_await http_client.send(
      jupiter::jupiter_get(*jupiter, kSearchPath).query_pair("query", symbol));
  if (!response) co_return std::unexpected(std::move(response.error()));
  auto checked = platform::http::check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return read_hits(symbol, *checked);
}

}  // namespace

std::optional<model::JupToken> pick_token_hit(std::string_view symbol,
                                              std::span<const nlohmann::json> hits) {
  const nlohmann::json* best = nullptr;
  double best_liquidity = 0;
  for (const nlohmann::json& hit : hits) {
    const std::optional<double> liquidity = qualifying_liquidity(hit, symbol);
    // With liquidities 250000, 400000 and 400000 the third hit wins, because an equal value
    // replaces the earlier one.
    if (liquidity && (best == nullptr || *liquidity >= best_liquidity)) {
      best = &hit;
      best_liquidity = *liquidity;
    }
  }
  if (best == nullptr) return std::nullopt;
  // Only the winner is converted. If its decimals are unusable the answer is none, even when a hit
  // with less liquidity would have given a token.
  return token_of(*best);
}

asio::awaitable<void> search_tokens(std::string symbol, jupiter::SharedJupiterClient jupiter,
                                    platform::http::HttpClient http_client,
                                    platform::async::Sender<model::TokenLookup> lookups) {
  // An exception thrown during the lookup comes back as an error in the result, so the send below
  // is still reached. `symbol` may be moved only after this await, as the lookup reads it by
  // reference.
  TokenResult result = co_await platform::async::exceptions_as_errors(
      look_up_token(symbol, std::move(jupiter), http_client), "token search failed");
  // Made apart from the co_await: g++ 12 copies a braced temporary written inside a co_await
  // expression into the callee's frame bitwise, leaving its strings pointing into this frame.
  model::TokenLookup lookup{.symbol = std::move(symbol), .result = std::move(result)};
  co_await lookups.send(std::move(lookup));
}

}  // namespace kelvaro::market
