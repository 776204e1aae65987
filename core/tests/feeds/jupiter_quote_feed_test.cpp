/*
 * Runs the Jupiter price feed against a local HTTPS fake and checks its requests, events, pauses
 * and log lines. The fixture's start() wires a token list, a bounded event queue and a client into
 * the feed coroutine, which polls one token per tick: a buy quote, then a sell quote for the
 * amount bought. Tests read the queue in order, so an unexpected event shows up as the wrong kind
 * at the next read. What the fake answers can change while the feed runs, but the request time-out
 * must be set before start(). The first two tests need no feed and check the arithmetic alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "feeds/jupiter_quote_feed.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/time.hpp"
#include "platform/log/log.hpp"
#include "support/channel_wait.hpp"
#include "support/manual_clock.hpp"
#include "support/network/https_fake.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::FakeRequest;
using test_support::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Tells the two quotes of a poll apart: as inputMint it marks the buy, as outputMint the sell.
constexpr std::string_view kUsdt = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";

model::JupToken token(const std::string& mint, std::uint8_t decimals = 9) {
  return {.mint = mint, .decimals = decimals, .name = mint + " token"};
}

// The value of one query pair of a request, or "" when it has none.
std::string query_value(const FakeRequest& request, std::string_view name) {
  // The "=" is part of the prefix, so a name that merely begins another name does not match.
  const std::string prefix = std::string(name) + "=";
  std::string_view rest = request.query();
  while (!rest.empty()) {
    // The last pair has no "&" after it; find then gives npos, which the minimum turns into the
    // end of the text.
    const std::size_t end = std::min(rest.find('&'), rest.size());
    std::string_view pair = rest.substr(0, end);
    if (pair.starts_with(prefix)) return std::string(pair.substr(prefix.size()));
    // Skips the pair and its "&". After the last pair end + 1 would pass the end, which
    // remove_prefix does not allow.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return {};
}

// The amount is written as a JSON string, the form the feed can read;
// UnreadableRepliesAreServiceFailures sends a bare number instead.
std::string quote_body(std::string_view out_amount) {
  return R"({"inputMint":"x","outAmount":")" + std::string(out_amount) +
         R"(","routePlan":[],"otherAmountThreshold":"1"})";
}

// The feed on a two-worker runtime against a fake Jupiter, with a short tick. The fake answers
// every quote from `answer`, which tests replace at will.
class JupiterFeedTest : public ::testing::Test {
 protected:
  using Answer = std::function<FakeResponse(const FakeRequest&)>;

  // The handler looks answer_ up at each request and runs it under the mutex, so a test can
  // replace it while the feed is asking.
  void SetUp() override {
    fake_.on("GET", "/swap/v1/quote", [this](const FakeRequest& request) {
      std::lock_guard lock(mutex_);
      return answer_(request);
    });
  }

  // The order matters: dropping the reader makes the feed end, the wait gives it time to do so,
  // and only then does its runtime go. The future is not valid when a test failed before the feed
  // was spawned.
  void TearDown() override {
    events_rx_.reset();
    if (ended_.valid()) ended_.wait_for(test_support::kEventWait);
    runtime_.reset();
  }

  void answer_with(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

  // The answers in this order, then `after` for every further request.
  void answer_in_turn(std::vector<FakeResponse> answers, FakeResponse after) {
    // Shared, because std::function copies its callable and all copies must take from one queue.
    // The queue needs no lock of its own, since answers run under the fixture's mutex. Each entry
    // serves one request, so a successful poll uses two.
    auto queue = std::make_shared<std::deque<FakeResponse>>(answers.begin(), answers.end());
    answer_with([queue, after](const FakeRequest&) {
      if (queue->empty()) return after;
      FakeResponse next = queue->front();
      queue->pop_front();
      return next;
    });
  }

  // A price from every quote: 100 USDT buy `bought` base units, which sell for `sold`.
  void answer_prices(std::string bought, std::string sold) {
    // The direction is read from inputMint: USDT going in is the buy and gets `bought`, anything
    // else is the sell and gets `sold`.
    answer_with([bought, sold](const FakeRequest& request) {
      return FakeResponse::json(
          quote_body(query_value(request, "inputMint") == kUsdt ? bought : sold));
    });
  }

  // `base` points the client somewhere other than the fake. The default of 1000 requests a minute
  // keeps the budget out of the way of tests that are not about it.
  void start(std::uint32_t rpm = 1000, model::JupiterTokens tokens = {},
             std::optional<std::string> base = std::nullopt) {
    platform::Endpoints endpoints;
    endpoints.jupiter_keyless = base.value_or(fake_.base_url());
    client_ = jupiter::jupiter_client(std::nullopt, rpm, endpoints);
    auto [tokens_tx, tokens_rx] = platform::async::latest<model::JupiterTokens>(std::move(tokens));
    tokens_tx_.emplace(std::move(tokens_tx));
    auto [events_tx, events_rx] =
        platform::async::bounded<model::FeedEvent>(model::kFeedEventsCapacity);
    events_rx_.emplace(std::move(events_rx));
    auto runtime = platform::async::Runtime::start(2);
    // A fatal assertion in a helper returns from the helper alone; the test body would go on.
    ASSERT_TRUE(runtime);
    runtime_ = std::move(*runtime);
    // Shared between this function, which takes the future, and the coroutine, which fulfils the
    // promise once the feed has returned.
    auto ended = std::make_shared<std::promise<void>>();
    ended_ = ended->get_future();
    JupiterFeedSettings settings{
        .period = 10ms, .request_timeout = request_timeout_, .clock = clock_};
    // The lambda captures nothing and takes the feed and the promise as parameters. Parameters are
    // kept in the coroutine's frame, while captures would die with the temporary lambda before the
    // coroutine is done.
    platform::async::spawn_detached(
        runtime_->executor(),
        [](auto feed, auto ended) -> asio::awaitable<void> {
          co_await std::move(feed);
          ended->set_value();
        }(run_jupiter_price_feed(client_, std::move(tokens_rx), std::move(events_tx), settings),
                                  ended));
  }

  void publish(model::JupiterTokens tokens) { tokens_tx_->replace(std::move(tokens)); }

  std::optional<model::FeedEvent> next_event() { return test_support::receive_within(*events_rx_); }

  // Consumes one event. A missing event or one of another kind is recorded as a failure and gives
  // an empty quote, so the caller's further checks still run.
  model::FeedQuote next_quote() {
    std::optional<model::FeedEvent> event = next_event();
    EXPECT_TRUE(event && std::holds_alternative<model::FeedQuote>(*event));
    if (!event || !std::holds_alternative<model::FeedQuote>(*event)) return {};
    return std::get<model::FeedQuote>(*event);
  }

  // Consumes one event, like next_quote(). A quote in place of a status gives nullopt, which
  // differs from every state a test compares with.
  std::optional<model::ConnState> next_status() {
    std::optional<model::FeedEvent> event = next_event();
    if (!event || !std::holds_alternative<model::FeedStatus>(*event)) return std::nullopt;
    const auto& status = std::get<model::FeedStatus>(*event);
    EXPECT_EQ(status.venue, model::Venue::Jupiter);
    return status.state;
  }

  // The pair of quotes each token was asked for: "in->out amount".
  std::vector<std::string> quote_requests(std::size_t count) {
    std::vector<std::string> texts;
    for (const FakeRequest& request : fake_.wait_for_requests(count)) {
      std::string in = query_value(request, "inputMint");
      std::string out = query_value(request, "outputMint");
      texts.push_back((in == kUsdt ? "USDT" : in) + "->" + (out == kUsdt ? "USDT" : out) + " " +
                      query_value(request, "amount"));
      // The feed goes on polling, so more requests than asked for may have arrived; the surplus is
      // cut off to keep comparisons exact.
      if (texts.size() == count) break;
    }
    return texts;
  }

  test_support::HttpsFake fake_;
  std::mutex mutex_;
  // An amount of 0 buys nothing, so a test that sets no answers gets no prices.
  Answer answer_ = [](const FakeRequest&) { return FakeResponse::json(quote_body("0")); };
  // Records the pauses the feed asks for and lets them pass at once.
  std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
  // Copied into the settings by start(), so a later change has no effect on a running feed.
  std::chrono::milliseconds request_timeout_ = 5s;
  jupiter::SharedJupiterClient client_;
  std::optional<platform::async::LatestWriter<model::JupiterTokens>> tokens_tx_;
  std::optional<platform::async::Receiver<model::FeedEvent>> events_rx_;
  std::future<void> ended_;
  // Declared last and so destroyed first, ahead of the members that the feed's work refers to.
  std::unique_ptr<platform::async::Runtime> runtime_;
};

// Whatever cannot be read gives 0, the same as a real zero. One leading plus is accepted.
// 18446744073709551615 is the largest 64-bit value, and one more must give 0 rather than wrap.
TEST(JupiterQuoteAmounts, OutAmountReadsOnlyPlainDigits) {
  struct Case {
    std::string_view text;
    std::uint64_t amount;
  };
  for (const Case& c : std::vector<Case>{
           {"12", 12},
           {"+12", 12},
           {"0", 0},
           {"18446744073709551615", 18446744073709551615ull},
           {"18446744073709551616", 0},
           {"100000000000000000000", 0},
           {"12.5", 0},
           {"-3", 0},
           {"+", 0},
           {"", 0},
           {" 12", 0},
           {"1e3", 0},
           {"++1", 0},
       })
    EXPECT_EQ(read_out_amount(c.text), c.amount) << c.text;
}

TEST(JupiterQuoteAmounts, PricesComeFromTheRoundTrip) {
  // 100 USDT buy 0.5 tokens of 9 decimals, which sell back for 99 USDT.
  const RoundTripPrice price = round_trip_price(500'000'000, 99'000'000, 9);
  // The ask is the USDT spent per token, 100 / 0.5 = 200, and the bid the USDT returned per token,
  // 99 / 0.5 = 198. USDT amounts have 6 decimals, so 99'000'000 is 99.
  EXPECT_DOUBLE_EQ(price.ask, 200.0);
  EXPECT_DOUBLE_EQ(price.bid, 198.0);
  // With no decimals the base units are whole tokens.
  const RoundTripPrice whole = round_trip_price(4, 96'000'000, 0);
  // Four whole tokens for 100 USDT make 25 each, and 96 USDT back make 24 each.
  EXPECT_DOUBLE_EQ(whole.ask, 25.0);
  EXPECT_DOUBLE_EQ(whole.bid, 24.0);
}

TEST_F(JupiterFeedTest, BuysWithOneHundredUsdtAndSellsWhatThatBought) {
  answer_prices("500000000", "99000000");
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});

  const model::FeedQuote quote = next_quote();
  EXPECT_EQ(quote.symbol, "SOL");
  EXPECT_EQ(quote.quote.venue, model::Venue::Jupiter);
  EXPECT_DOUBLE_EQ(quote.quote.ask, 200.0);
  EXPECT_DOUBLE_EQ(quote.quote.bid, 198.0);
  EXPECT_FALSE(quote.quote.network_ms);
  EXPECT_LE(quote.quote.received, platform::async::mono_now());
  // The status follows the quote that caused it, so the quote has to be read first.
  EXPECT_EQ(next_status(), model::ConnState::Connected);
  // Further prices leave the state as it is: the next event is a quote again.
  EXPECT_EQ(next_quote().symbol, "SOL");

  // The sell asks for exactly the 500000000 base units that the buy returned; 100000000 is 100
  // USDT at 6 decimals.
  EXPECT_THAT(quote_requests(2), ElementsAre("USDT->SoMint 100000000", "SoMint->USDT 500000000"));
  const FakeRequest first = fake_.requests().front();
  EXPECT_EQ(first.query(), "inputMint=" + std::string(kUsdt) +
                               "&outputMint=SoMint&amount=100000000&slippageBps=50");
  // The client was made without a key, so the header must be absent and not merely empty.
  EXPECT_FALSE(first.header("x-api-key"));
}

TEST_F(JupiterFeedTest, QuotesTheTokensInTurnFromTheFirstOnceTheListArrives) {
  answer_prices("1000", "1000");
  start();
  // Ticks pass on an empty list without a request; the rotation has not moved meanwhile.
  std::this_thread::sleep_for(50ms);
  // 50 ms cover about five periods of 10 ms, enough for a request to show if an empty list caused
  // one.
  EXPECT_THAT(fake_.requests(), IsEmpty());
  publish({{model::SharedText("AAA"), token("MintA")}, {model::SharedText("BBB"), token("MintB")}});

  // Six requests are three polls: AAA, BBB, then AAA again. Had the empty ticks moved the
  // rotation, BBB could have come first.
  EXPECT_THAT(quote_requests(6),
              ElementsAre("USDT->MintA 100000000", "MintA->USDT 1000", "USDT->MintB 100000000",
                          "MintB->USDT 1000", "USDT->MintA 100000000", "MintA->USDT 1000"));
}

TEST_F(JupiterFeedTest, NothingUsableBoughtSkipsTheSellQuoteAndKeepsTheState) {
  platform::log::LogCapture log;
  // "+0" is readable but means zero, so there is nothing to sell.
  answer_prices("+0", "1000");
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});
  // Two requests must be two buys here; a sell after the first buy would show as the second
  // request, with SoMint going in.
  fake_.wait_for_requests(2);
  answer_prices("1000", "1000");

  // The first event is already a quote, so the polls without a result sent no status.
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  const std::vector<FakeRequest> requests = fake_.requests();
  EXPECT_EQ(query_value(requests[0], "inputMint"), kUsdt);
  EXPECT_EQ(query_value(requests[1], "inputMint"), kUsdt);
  EXPECT_TRUE(log.contains("kelvaro_core::feeds::jupiter: Jupiter: no usable quote for SOL"));
}

TEST_F(JupiterFeedTest, ATokensClientErrorIsLoggedAndLeavesTheStateAlone) {
  platform::log::LogCapture log;
  answer_with([](const FakeRequest& request) {
    if (query_value(request, "outputMint") == "BadMint" ||
        query_value(request, "inputMint") == "BadMint")
      return FakeResponse::json(R"({"error":"no route"})", 404);
    return FakeResponse::json(quote_body("1000"));
  });
  start(1000, {{model::SharedText("BAD"), token("BadMint")},
               {model::SharedText("SOL"), token("SoMint")}});

  // BAD is polled first, yet the first event belongs to SOL: the 404 produced none.
  EXPECT_EQ(next_quote().symbol, "SOL");
  EXPECT_EQ(next_status(), model::ConnState::Connected);
  EXPECT_TRUE(log.contains("Jupiter: BAD: HTTP status client error (404 Not Found) for url (" +
                           fake_.base_url() + "/swap/v1/quote?inputMint=" + std::string(kUsdt) +
                           "&outputMint=BadMint&amount=100000000"
                           "&slippageBps=50)"));
  // This line belongs to failures of the service as a whole, which a 404 for one token is not.
  EXPECT_FALSE(log.contains("Jupiter quote failed"));
}

TEST_F(JupiterFeedTest, ServerErrorsTurnTheStateToReconnectingOnceWithoutAPause) {
  platform::log::LogCapture log;
  answer_with([](const FakeRequest&) { return FakeResponse::text("down", 503); });
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});

  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  // By now at least three requests have failed, so a status repeated for each failure would be in
  // the queue and be read below in place of the quote.
  fake_.wait_for_requests(3);
  answer_prices("1000", "1000");
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  EXPECT_EQ(next_status(), model::ConnState::Connected);
  // Pauses are for rate limits; after a 503 the feed simply tries again at a later tick.
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
  EXPECT_TRUE(
      log.contains("Jupiter quote failed: HTTP status server error (503 Service Unavailable)"));
}

TEST_F(JupiterFeedTest, RateLimitsPauseDoublingToTwoMinutesAndAPriceStartsOver) {
  platform::log::LogCapture log;
  const FakeResponse limited = FakeResponse::json(R"({"error":"Too many requests"})", 429);
  const FakeResponse price = FakeResponse::json(quote_body("1000"));
  // Five limits in a row, one price, one more limit; then only client errors, which neither
  // pause nor change the state.
  answer_in_turn({limited, limited, limited, limited, limited, price, price, limited},
                 FakeResponse::json("{}", 400));
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});

  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  EXPECT_EQ(next_status(), model::ConnState::Connected);
  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  // The pause doubles from 15 s, and the fifth stays at 120 s where doubling would give 240 s. The
  // price resets it, so the sixth limit pauses 15 s again.
  EXPECT_THAT(clock_->sleeps(), ElementsAre(15s, 30s, 60s, 120s, 120s, 15s));
  EXPECT_TRUE(
      log.contains("Jupiter quote failed: HTTP status client error (429 Too Many Requests)"));
  for (std::string_view line :
       {"Jupiter rate limit: pausing 15s", "Jupiter rate limit: pausing 30s",
        "Jupiter rate limit: pausing 60s", "Jupiter rate limit: pausing 120s"})
    EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(JupiterFeedTest, UnreadableRepliesAreServiceFailures) {
  platform::log::LogCapture log;
  // The reply is valid JSON with status 200, but outAmount is a number and not a string, so
  // decoding fails.
  answer_with([](const FakeRequest&) { return FakeResponse::json(R"({"outAmount":12})"); });
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});

  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  EXPECT_TRUE(log.contains("Jupiter quote failed: error decoding response body"));
}

TEST_F(JupiterFeedTest, ATimeOutIsAServiceFailure) {
  platform::log::LogCapture log;
  answer_with([](const FakeRequest&) { return FakeResponse::silence(); });
  // Set before start(), which copies it; the default of 5 s would only make the test slower.
  request_timeout_ = 200ms;
  start(1000, {{model::SharedText("SOL"), token("SoMint")}});

  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  EXPECT_TRUE(log.contains("Jupiter quote failed: "));
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
}

TEST_F(JupiterFeedTest, ARefusedConnectionIsAServiceFailure) {
  platform::log::LogCapture log;
  start(1000, {{model::SharedText("SOL"), token("SoMint")}},
        "https://127.0.0.1:" + std::to_string(test_support::closed_port()));

  EXPECT_EQ(next_status(), model::ConnState::Reconnecting);
  EXPECT_TRUE(log.contains("Jupiter quote failed: "));
}

TEST_F(JupiterFeedTest, TheBudgetReserveKeepsTheFeedFromRequesting) {
  // Eleven requests a minute leave nothing above the reserve of ten for a pair of quotes.
  start(11, {{model::SharedText("SOL"), token("SoMint")}});
  // Ten periods of 10 ms, in which a feed that ignored the reserve would have asked.
  std::this_thread::sleep_for(100ms);
  EXPECT_THAT(fake_.requests(), IsEmpty());
  // One slot is free above the reserve but a poll needs two, and that one must not be taken
  // either.
  EXPECT_EQ(client_->budget().used(), 0u);
}

TEST_F(JupiterFeedTest, EachPollTakesTwoSlotsOfTheSharedBudget) {
  answer_prices("1000", "1000");
  // 16 a minute: after three polls only the reserve of ten is left, and the feed stops asking.
  start(16, {{model::SharedText("SOL"), token("SoMint")}});
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  EXPECT_EQ(next_status(), model::ConnState::Connected);
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  EXPECT_TRUE(std::holds_alternative<model::FeedQuote>(*next_event()));
  std::this_thread::sleep_for(100ms);
  // 16 less the reserve of 10 leaves 6 slots, which is three polls of two requests. The wait
  // before this gives a fourth poll time to show.
  EXPECT_EQ(fake_.requests().size(), 6u);
  EXPECT_EQ(client_->budget().used(), 6u);
}

TEST_F(JupiterFeedTest, EndsWhenTheEngineStopsReading) {
  // The token list is empty, so the feed has no event to send and must notice the closed queue
  // without one.
  start();
  events_rx_.reset();
  EXPECT_EQ(ended_.wait_for(test_support::kEventWait), std::future_status::ready);
}

}  // namespace
}  // namespace kelvaro::feeds
