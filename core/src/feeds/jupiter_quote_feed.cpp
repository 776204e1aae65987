/*
 * Prices one token per tick with two quotes in a row, the amount bought by the first being the
 * input of the second. run_feed makes the HTTP client and drives a JupiterQuoteFeed, whose loop
 * passes from poll through quote_token to report. A single chain of awaits does all this, so ticks
 * do not overlap and the members are not used concurrently. Prices and states share one queue, and
 * a price goes ahead of the Connected it causes.
 */
#include "feeds/jupiter_quote_feed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/async/failure_to_stderr.hpp"
#include "platform/async/interval.hpp"
#include "platform/http/status.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using model::ConnState;

constexpr std::string_view kLogTarget = "kelvaro_core::feeds::jupiter";
constexpr int kTooManyRequests = 429;

// Without a status, as for a failed request or an undecodable body, the failure counts against the
// service, not the token.
QuoteFailure failure_of(platform::Error error, std::optional<int> status = std::nullopt) {
  return QuoteFailure{.error = std::move(error), .status = status};
}

bool is_rate_limit(const QuoteFailure& failure) {
  return failure.status == kTooManyRequests;
}

// A client error that concerns this one token (an unknown mint, say), not the service.
bool is_token_error(const QuoteFailure& failure) {
  // 404 counts; 429, 503 and a failure with no status do not.
  return failure.status && *failure.status >= 400 && *failure.status <= 499 &&
         !is_rate_limit(failure);
}

// The state of one feed task. Quotes one token per tick; everything it learns about the
// service ends up in `last_state_`, reported to the engine on every change.
class JupiterQuoteFeed final {
 public:
  JupiterQuoteFeed(jupiter::SharedJupiterClient client, platform::http::HttpClient http_client,
                   platform::async::LatestReader<model::JupiterTokens> tokens,
                   platform::async::Sender<model::FeedEvent> events, JupiterFeedSettings settings)
      : client_(std::move(client)),
        http_client_(std::move(http_client)),
        tokens_(std::move(tokens)),
        events_(std::move(events)),
        settings_(std::move(settings)),
        pause_(settings_.first_pause) {}

  asio::awaitable<void> run() {
    // The period is settled once, before the first tick, and holds for the life of the feed.
    platform::async::Interval tick(settings_.period.value_or(jupiter::quote_interval(*client_)),
                                   platform::async::MissedTick::Delay);
    for (;;) {
      co_await tick.tick();
      // Nothing may ever be sent while the list stays empty, so the end of the engine is
      // also looked for here.
      if (events_.is_closed()) co_return;
      if (!co_await poll()) co_return;
    }
  }

 private:
  // One tick; false once the engine no longer reads.
  asio::awaitable<bool> poll() {
    // Kept in a local for the whole poll, because symbol and token refer into it across the awaits
    // below.
    const model::JupiterTokens tokens = tokens_.current();
    if (tokens.empty()) co_return true;
    // With three tokens, counts 0 to 4 pick tokens 0, 1, 2, 0, 1. The remainder keeps the index in
    // range when the list shrinks, and the empty check above prevents a division by zero.
    const auto& [symbol, token] = tokens[counter_ % tokens.size()];
    // Counted before the budget is asked, so a token that finds no budget loses its turn and the
    // next tick moves on to the following one.
    ++counter_;
    // The slots for both quotes are asked for before the first one; without them the tick passes
    // with no quote and no change of state.
    if (!jupiter::try_take_budget(*client_, kQuoteSlotsPerPoll, kQuoteBudgetReserve))
      co_return true;
    const std::optional<ConnState> state = co_await quote_token(symbol, token);
    if (!state) co_return true;
    co_return co_await report(*state);
  }

  // The new state after one token's round trip, or none when it tells nothing about the
  // service. A price is sent on the way.
  asio::awaitable<std::optional<ConnState>> quote_token(const model::SharedText& symbol,
                                                        const model::JupToken& token) {
    // Arguments are named values: g++ 12 mishandles temporaries made inside a co_await.
    const std::string usdt(kUsdtMint);
    auto bought =
        co_await fetch_jupiter_quote(*client_, http_client_, usdt, token.mint, kBuyAmountUsdt);
    if (!bought) co_return co_await on_failure(symbol, bought.error());
    // Stop before a zero reaches round_trip_price, which divides by the amount bought.
    if (*bought == 0) co_return no_usable_quote(symbol);
    auto sold = co_await fetch_jupiter_quote(*client_, http_client_, token.mint, usdt, *bought);
    if (!sold) co_return co_await on_failure(symbol, sold.error());
    // A zero here would be sent as a bid of 0.
    if (*sold == 0) co_return no_usable_quote(symbol);

    const RoundTripPrice price = round_trip_price(*bought, *sold, token.decimals);
    // Only a full price brings the pause back to its start; token errors and other failures leave
    // a doubled pause as it is.
    pause_ = settings_.first_pause;
    model::FeedEvent quote = model::FeedQuote{
        .quote = {.received = platform::async::mono_now(),
                  .bid = price.bid,
                  .ask = price.ask,
                  .venue = model::Venue::Jupiter},
        .symbol = symbol,
    };
    // The return value already carries the state, so a lost reader is remembered in closed_.
    // report checks it first and ends the feed even when the state has not changed.
    if (!co_await events_.send(std::move(quote), platform::async::Notice::NextLook)) closed_ = true;
    co_return ConnState::Connected;
  }

  // Also reached when the amount was unreadable, since read_out_amount gives 0 for that. The last
  // reported state stays.
  std::optional<ConnState> no_usable_quote(const model::SharedText& symbol) {
    platform::log::log_warn(kLogTarget, "Jupiter: no usable quote for {}", symbol.view());
    return std::nullopt;
  }

  // Both references point into the frames of the awaiting callers, so await this directly; a
  // detached run could outlive them.
  asio::awaitable<std::optional<ConnState>> on_failure(const model::SharedText& symbol,
                                                       const QuoteFailure& failure) {
    if (is_token_error(failure)) {
      platform::log::log_warn(kLogTarget, "Jupiter: {}: {}", symbol.view(), failure.error.top());
      co_return std::nullopt;
    }
    platform::log::log_warn(kLogTarget, "Jupiter quote failed: {}", failure.error.top());
    if (is_rate_limit(failure)) {
      platform::log::log_warn(kLogTarget, "Jupiter rate limit: pausing {}s",
                              std::chrono::duration_cast<std::chrono::seconds>(pause_).count());
      // Sleeping inside the tick holds up the whole rotation: no token is quoted until the pause
      // is over.
      co_await settings_.clock->sleep(pause_);
      // With the default settings the pauses run 15, 30, 60, 120 and then stay at 120 seconds.
      pause_ = std::min(pause_ * 2, settings_.longest_pause);
    }
    co_return ConnState::Reconnecting;
  }

  // Sends the state when it changed; false once the engine no longer reads.
  asio::awaitable<bool> report(ConnState state) {
    if (closed_) co_return false;
    if (state == last_state_) co_return true;
    last_state_ = state;
    model::FeedEvent status = model::FeedStatus{.state = state, .venue = model::Venue::Jupiter};
    co_return co_await events_.send(std::move(status));
  }

  jupiter::SharedJupiterClient client_;
  platform::http::HttpClient http_client_;
  platform::async::LatestReader<model::JupiterTokens> tokens_;
  platform::async::Sender<model::FeedEvent> events_;
  JupiterFeedSettings settings_;
  std::uint64_t counter_ = 0;
  // Must stay declared after settings_: the constructor reads settings_.first_pause for it, and
  // members are initialised in declaration order.
  std::chrono::nanoseconds pause_;
  // The start value is never reported: the engine starts every venue as connecting.
  ConnState last_state_ = ConnState::Connecting;
  bool closed_ = false;
};

// An answer of the quote service: the amount, or why there is none.
std::expected<std::uint64_t, QuoteFailure> read_quote_answer(
    const platform::Result<platform::http::HttpResponse>& answer) {
  if (!answer) return std::unexpected(failure_of(answer.error()));
  // Checked before the body is decoded, so an error reply keeps its status for is_rate_limit and
  // is_token_error.
  if (std::optional<platform::Error> status = platform::http::status_error(*answer))
    return std::unexpected(failure_of(std::move(*status), answer->status));
  // A local parser is enough, because outAmount is a std::string that owns its text.
  platform::json::JsonParser parser;
  auto quote = platform::http::decode_body(*answer, [&](std::string_view body) {
    return platform::json::read_json<QuoteResponse>(parser, body);
  });
  if (!quote) return std::unexpected(failure_of(std::move(quote.error())));
  // An unreadable amount is a successful 0 here, not a failure, so it does not lead to
  // Reconnecting.
  return read_out_amount(quote->outAmount);
}

// The feed from its start to its end, or to the failure of its HTTP client.
asio::awaitable<platform::Result<void>> run_feed(
    jupiter::SharedJupiterClient client, platform::async::LatestReader<model::JupiterTokens> tokens,
    platform::async::Sender<model::FeedEvent> events, JupiterFeedSettings settings) {
  platform::Result<platform::http::HttpClient> http_client =
      platform::http::task_http_client({.timeout = settings.request_timeout});
  if (!http_client) co_return platform::fail(std::move(http_client.error()));
  // The feed lives in this coroutine's frame, which keeps it alive until run has finished.
  JupiterQuoteFeed feed(std::move(client), std::move(*http_client), std::move(tokens),
                        std::move(events), std::move(settings));
  co_await feed.run();
  co_return platform::Result<void>();
}

}  // namespace

std::uint64_t read_out_amount(std::string_view text) {
  // Only one sign is dropped: "+5" gives 5, while "++5" and "+" alone give 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: 18446744073709551615 still passes, while
    // 18446744073709551616 gives 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// The mints are taken by value so that the coroutine owns them while suspended; both clients are
// references and must outlive the call.
asio::awaitable<std::expected<std::uint64_t, QuoteFailure>> fetch_jupiter_quote(
    const jupiter::JupiterClient& client, const platform::http::HttpClient& http_client,
    std::string input_mint, std::string output_mint, std::uint64_t amount) {
  platform::http::HttpRequest request = jupiter::jupiter_get(client, jupiter::kQuotePath);
  request.query_pair("inputMint", std::move(input_mint))
      .query_pair("outputMint", std::move(output_mint))
      .query_pair("amount", std::to_string(amount))
      .query_pair("slippageBps", std::string(kQuoteSlippageBps));
  platform::Result<platform::http::HttpResponse> answer =
      co_await http_client.send(std::move(request));
  co_return read_quote_answer(answer);
}

RoundTripPrice round_trip_price(std::uint64_t bought, std::uint64_t sold, std::uint8_t decimals) {
  const double tokens = static_cast<double>(bought) / std::pow(10.0, decimals);
  const double usdt = static_cast<double>(sold) / 1'000'000.0;
  // The 100.0 is kBuyAmountUsdt in whole USDT; change the two together or the ask goes wrong.
  return {.bid = usdt / tokens, .ask = 100.0 / tokens};
}

asio::awaitable<void> run_jupiter_price_feed(
    jupiter::SharedJupiterClient client, platform::async::LatestReader<model::JupiterTokens> tokens,
    platform::async::Sender<model::FeedEvent> events, JupiterFeedSettings settings) {
  // run_feed returns an error only when the HTTP client could not be made; a feed that ends
  // because its reader is gone returns success.
  co_await platform::async::failure_to_stderr(
      run_feed(std::move(client), std::move(tokens), std::move(events), std::move(settings)),
      platform::async::FailureEnds::Program);
}

}  // namespace kelvaro::feeds
