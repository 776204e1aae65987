#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jupiter/client.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

// Jupiter's quote for a trade and the swap transaction made from it. Neither request is
// retried; the caller takes the budget slot for each.
namespace kelvaro::jupiter {

inline constexpr std::string_view kSwapPath = "/swap/v1/swap";

enum class SwapMode { ExactIn, ExactOut };

// The query of one trade's quote.
struct QuoteQuery final {
  std::string input_mint;
  std::string output_mint;
  std::uint64_t amount = 0;  // base units in (ExactIn) or out (ExactOut)
  SwapMode mode = SwapMode::ExactIn;
  std::uint16_t slippage_bps = 0;
};

// The quote request: "inputMint", "outputMint", "amount", "swapMode", "slippageBps" and
// "instructionVersion" V2, in that order. Without V2 Jupiter builds a first-layout route, whose
// plan the wallet must walk step by step to find the arguments the chain enforces, and newer
// exchanges' steps do not read that way; a `_v2` route puts its arguments first.
platform::http::HttpRequest quote_request(const JupiterClient& client, const QuoteQuery& query);

// The whole quote reply, kept as received for the swap request. Transport failures, time-outs
// and statuses 400 to 599 are the HTTP client's errors; a body that is not JSON fails under
// "error decoding response body".
boost::asio::awaitable<platform::Result<nlohmann::json>> fetch_quote(
    const JupiterClient& client, const platform::http::HttpClient& http, QuoteQuery query);

// The reply's amount member ("outAmount", "inAmount"): a JSON string of decimal digits only, read
// as a float. Anything else (missing, a JSON number, a sign, a fraction, "NaN", "inf") fails with
// "quote has no {member}".
platform::Result<double> quote_amount(const nlohmann::json& quote, std::string_view member);

// The same member as whole base units: the same digits, within 64 bits; anything else fails
// with "quote has no {member}".
platform::Result<std::uint64_t> quote_units(const nlohmann::json& quote, std::string_view member);

// The text of the mode as the query and the reply write it: "ExactIn" or "ExactOut".
std::string_view mode_text(SwapMode mode);

// The swap request's body, compact with every object's members in alphabetical order:
// {"dynamicComputeUnitLimit":true,"prioritizationFeeLamports":{"priorityLevelWithMaxLamports":
// {"maxLamports":N,"priorityLevel":"high"}},"quoteResponse":QUOTE,"userPublicKey":ADDRESS}.
std::string swap_request_body(const nlohmann::json& quote, std::string_view user_public_key,
                              std::uint64_t max_priority_fee_lamports);

// What the swap reply hands on: the unsigned transaction and the block height after which the
// service says it can no longer land. The trade asks the node about expiry instead, so the height
// is read only to hold the reply to its form.
struct SwapTransaction final {
  std::vector<std::uint8_t> transaction;
  std::uint64_t last_valid_block_height = 0;
};

// Reads "swapTransaction" (a string of standard base64) and then "lastValidBlockHeight" (an
// unsigned integer): "swap response has no transaction", "swap transaction is not base64" with
// the decoder's error as its cause, "swap response has no lastValidBlockHeight".
platform::Result<SwapTransaction> read_swap_reply(const nlohmann::json& reply);

// Posts the swap request and reads its reply; request failures as fetch_quote.
boost::asio::awaitable<platform::Result<SwapTransaction>> fetch_swap_transaction(
    const JupiterClient& client, const platform::http::HttpClient& http, std::string body);

}  // namespace kelvaro::jupiter
