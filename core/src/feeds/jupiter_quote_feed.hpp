#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jupiter/client.hpp"
#include "jupiter/mints.hpp"
#include "model/feed_event.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"
#include "platform/error.hpp"
#include "platform/http/client.hpp"

// Jupiter has no price stream: the price of a watched Solana token comes from two swap
// quotes, one buying the token with 100 USDT and one selling what that bought back to USDT.
namespace kelvaro::feeds {

// USDT on Solana: the input of every buy quote and the output of every sell quote.
inline constexpr std::string_view kUsdtMint = jupiter::kUsdtMint;
// 100 USDT in its base units (6 decimals).
inline constexpr std::uint64_t kBuyAmountUsdt = 100'000'000;
inline constexpr std::string_view kQuoteSlippageBps = "50";
// Slots one poll takes from the shared budget, and slots it leaves to searches and trades.
inline constexpr std::uint32_t kQuoteSlotsPerPoll = 2;
inline constexpr std::uint32_t kQuoteBudgetReserve = 10;

// The part of Jupiter's quote reply that the feed reads.
struct QuoteResponse {
  std::string outAmount;
};
BOOST_DESCRIBE_STRUCT(QuoteResponse, (), (outAmount))

// A failed quote, with the HTTP status when the server answered 400 to 599: the feed treats
// rate limits, other client errors and everything else differently.
struct QuoteFailure {
  platform::Error error;
  std::optional<int> status{};
};

// An amount of base units as Jupiter writes it: decimal digits with an optional leading "+".
// Anything else, and anything above the 64-bit range, is 0, which no price is made of.
std::uint64_t read_out_amount(std::string_view text);

// One quote: how many base units of `output_mint` Jupiter gives for `amount` base units of
// `input_mint`, with 50 bps of slippage.
boost::asio::awaitable<std::expected<std::uint64_t, QuoteFailure>> fetch_jupiter_quote(
    const jupiter::JupiterClient& client, const platform::http::HttpClient& http_client,
    std::string input_mint, std::string output_mint, std::uint64_t amount);

// USDT per token for a round trip of 100 USDT: `bought` base units of a token with
// `decimals` places bought with 100 USDT, sold back for `sold` base units of USDT.
struct RoundTripPrice {
  double bid = 0;
  double ask = 0;
};
RoundTripPrice round_trip_price(std::uint64_t bought, std::uint64_t sold, std::uint8_t decimals);

// The feed's timing. The program runs with these values; tests shorten the period and give a
// clock whose sleeps pass at once.
struct JupiterFeedSettings {
  // One token is quoted per period; none means the client's quote_interval.
  std::optional<std::chrono::nanoseconds> period{};
  // The sleep after a rate-limit answer: the first one, doubled after each further one up to
  // the longest, and back to the first after every price.
  std::chrono::nanoseconds first_pause = std::chrono::seconds(15);
  std::chrono::nanoseconds longest_pause = std::chrono::seconds(120);
  std::chrono::milliseconds request_timeout = std::chrono::seconds(5);
  // What the pause sleeps on.
  platform::async::SharedClock clock = platform::async::system_clock();
};

// The Jupiter quote feed: at every tick it quotes the next token of `tokens` in rotation,
// when the shared budget has two slots to spare above its reserve, and sends the price as a
// FeedQuote of Venue::Jupiter on `events`. Its connection state (Connected after a price,
// Reconnecting after a server error, time-out or rate limit) is sent as a FeedStatus each time
// it changes; client errors of one token leave it alone. Warnings go to
// kelvaro_core::feeds::jupiter. Ends when `events` has no reader; a failure to set up its HTTP
// client ends the program at the start, with "http client: <cause>" on the error output.
boost::asio::awaitable<void> run_jupiter_price_feed(
    jupiter::SharedJupiterClient client, platform::async::LatestReader<model::JupiterTokens> tokens,
    platform::async::Sender<model::FeedEvent> events, JupiterFeedSettings settings = {});

}  // namespace kelvaro::feeds
