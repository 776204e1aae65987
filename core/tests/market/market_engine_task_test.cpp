// The whole market engine against local fakes of the five exchange streams, Jupiter and Gate's
// REST API: the road of a price from every venue into the published snapshot, connection
// changes, Gate listing reports, and the end of the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "feeds/jupiter_quote_feed.hpp"
#include "market/market_engine_task.hpp"
#include "model/venue.hpp"
#include "platform/async/time.hpp"
#include "platform/log/log.hpp"
#include "support/market/engine_run.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/network/https_fake.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "trade/checks/exchange_price.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::MarketSnapshot;
using model::Venue;
using test_support::FakeRequest;
using test_support::FakeResponse;

// The search answer, the prepared watchlist files and the mint assertions share this text, so they
// cannot drift apart.
constexpr std::string_view kSolMint = "So11111111111111111111111111111111111111112";

// Keeps the snapshot's row order, so the tests can check the order of the list as well as its
// contents.
std::vector<std::string> row_symbols(const MarketSnapshot& snapshot) {
  std::vector<std::string> symbols;
  for (const model::WatchRow& row : snapshot.rows) symbols.push_back(row.symbol);
  return symbols;
}

// The pointer leads into `snapshot`, which must outlive it. A symbol without a row gives null.
const model::WatchRow* row_of(const MarketSnapshot& snapshot, std::string_view symbol) {
  for (const model::WatchRow& row : snapshot.rows)
    if (row.symbol == symbol) return &row;
  return nullptr;
}

// Compares whole lines, so one changed word or number in an event text makes a wait run out. The
// detail belongs to the selected symbol, which is why the tests select a symbol before they wait
// for its lines.
bool has_event(const MarketSnapshot& snapshot, std::string_view text) {
  return std::ranges::any_of(snapshot.detail.events,
                             [&](const model::LogEntry& entry) { return entry.text == text; });
}

bool selected_is(const MarketSnapshot& snapshot, std::string_view symbol) {
  return snapshot.selected == symbol;
}

// Every venue row of the selected symbol quoting, routes through every one of them, and lag
// samples between the exchanges.
bool shows_every_venue(const MarketSnapshot& snapshot, std::size_t venues) {
  // A venue counts when it has both sides and is not stale. The comparison below is exact, so a
  // sixth quoting venue fails a wait for five.
  std::size_t quoting = 0;
  for (const model::VenueRow& row : snapshot.detail.venues)
    if (row.bid && row.ask && !row.stale) ++quoting;
  const bool lags = std::ranges::any_of(snapshot.detail.lags,
                                        [](const model::PairLag& lag) { return lag.samples > 0; });
  // A route is an ordered pair of two different venues: six venues give 6 * 5 = 30 routes, five
  // give 5 * 4 = 20.
  return quoting == venues && snapshot.detail.routes.size() == venues * (venues - 1) && lags;
}

// Pushes BTC and SOL on every exchange every few milliseconds. Their mids jump 20 bps up and
// down again every 150 ms, each exchange 8 ms after the one before it, so the engine sees moves
// and pairs them into lag samples.
class QuoteStream final {
 public:
  // The thread starts in the constructor body, after the member initialisers have run, so run()
  // finds `running_` already true.
  explicit QuoteStream(test_support::ExchangeFakes& fakes) : fakes_(fakes) {
    thread_ = std::thread([this] { run(); });
  }
  // The flag has to be cleared before the join, or the join would wait for ever. Without the join,
  // destroying a running std::thread would end the program.
  ~QuoteStream() {
    running_ = false;
    thread_.join();
  }

 private:
  void run() {
    const auto start = std::chrono::steady_clock::now();
    while (running_) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      for (std::size_t i = 0; i < test_support::kExchanges.size(); ++i) {
        // At 160 ms the second exchange is at 152 ms of its own time, 152 / 150 = 1, and quotes
        // high. The third is at 144 ms, 144 / 150 = 0, and still quotes low.
        const auto late = elapsed - i * 8ms;
        const bool up = (late / 150ms) % 2 == 1;
        push(test_support::kExchanges[i], "BTC", up ? 100.2 : 100.0);
        push(test_support::kExchanges[i], "SOL", up ? 150.3 : 150.0);
      }
      // The pause is shorter than the 8 ms between exchanges, so neighbours normally jump in
      // different passes and not in one burst.
      std::this_thread::sleep_for(3ms);
    }
  }
  // Bid and ask stand 1 bp either side of the mid: 100 gives 99.99 and 100.01. Their average is
  // the mid again, which the check of the SOL reference relies on.
  void push(Venue venue, std::string_view symbol, double mid) {
    fakes_[venue].push_quote(symbol, mid * (1 - 1e-4), mid * (1 + 1e-4), platform::async::now_ms());
  }

  test_support::ExchangeFakes& fakes_;
  // Atomic because the destructor clears it on the test's thread while run() reads it on its own.
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The fixture owns the scratch directory and the fake servers, while each test holds its engine as
// a local. Locals are destroyed before the fixture's members, so the servers outlast the engine
// that talks to them.
class MarketEngineTaskTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the routes are registered and the list is empty when the engine
  // starts. A test that wants symbols from the start overwrites the file before it calls
  // start_engine().
  void SetUp() override {
    test_support::write_test_file(dir_ / "watchlist.json", "[]");
    serve_jupiter();
    serve_gate();
  }

  void serve_jupiter() {
    jupiter_.on("GET", "/tokens/v2/search", [](const FakeRequest& request) {
      // The query has to match exactly, so the command "sol" finds its token only when the search
      // is made in upper case. Another symbol, such as BTC, gets an empty array and so has no
      // token.
      if (request.query() != "query=SOL") return FakeResponse::json("[]");
      return FakeResponse::json(R"([{"id":")" + std::string(kSolMint) +
                                R"(","symbol":"SOL","name":"Wrapped SOL","decimals":9,)"
                                R"("isVerified":true,"liquidity":500000000}])");
    });
    // 100 USDT buy 0.666666666 SOL, which sell back for 99.9 USDT.
    jupiter_.on("GET", "/swap/v1/quote", [](const FakeRequest& request) {
      // The first query parameter decides the direction: USDT as the input is a buy, another mint
      // a sale. Amounts are in the token's smallest unit, so with nine decimals 666666666 is
      // 0.666666666 SOL.
      const bool buying =
          request.query().starts_with("inputMint=" + std::string(feeds::kUsdtMint) + "&");
      return FakeResponse::json(buying ? R"({"outAmount":"666666666"})"
                                       : R"({"outAmount":"99900000"})");
    });
  }

  // BTC trades from the start; SOL is not listed until the test lists its coin.
  void serve_gate() {
    gate_.on("GET", "/api/v4/spot/currencies/BTC",
             FakeResponse::json(R"({"currency":"BTC","delisted":false,"deposit_disabled":false})"));
    gate_.on("GET", "/api/v4/spot/currency_pairs/BTC_USDT",
             FakeResponse::json(R"({"id":"BTC_USDT","trade_status":"tradable","buy_start":0})"));
    // The handler reads the flag on each request, so a test changes Gate's answer just by setting
    // it.
    gate_.on("GET", "/api/v4/spot/currencies/SOL", [this](const FakeRequest&) {
      if (!sol_coin_listed_)
        return FakeResponse::json(R"({"label":"INVALID_CURRENCY","message":"no SOL"})", 400);
      return FakeResponse::json(R"({"currency":"SOL","delisted":false,"deposit_disabled":false})");
    });
    // The pair stays unknown for the whole run, so listing the coin leads to "coin added, no pair
    // yet" and not to trading.
    gate_.on("GET", "/api/v4/spot/currency_pairs/SOL_USDT",
             FakeResponse::json(R"({"label":"INVALID_CURRENCY_PAIR","message":"none"})", 400));
  }

  // The exchange fakes are a parameter because a test may bring its own set with other symbols.
  MarketEngineSetup setup(const test_support::ExchangeFakes& fakes) const {
    MarketEngineSetup setup{.watchlist_file = dir_ / "watchlist.json"};
    fakes.point(setup.endpoints);
    setup.endpoints.jupiter_keyless = jupiter_.base_url();
    setup.endpoints.gate_rest = gate_.base_url() + "/api/v4";
    // Short times keep the waits brief: Gate is asked again after 100 ms, and a lost connection is
    // retried with a backoff that starts at 10 ms and is capped at 100 ms.
    setup.gate_check_period = 100ms;
    setup.venue_feeds.first_backoff = 10ms;
    setup.venue_feeds.max_backoff = 100ms;
    setup.jupiter_feed.period = 40ms;
    return setup;
  }

  std::unique_ptr<test_support::EngineRun> start_engine() { return start_engine(fakes_); }
  std::unique_ptr<test_support::EngineRun> start_engine(const test_support::ExchangeFakes& fakes) {
    // The client is built ahead of the engine and takes its own endpoints, so it needs the fake's
    // address here as well as in setup().
    platform::Endpoints jupiter_at;
    jupiter_at.jupiter_keyless = jupiter_.base_url();
    auto client = jupiter::jupiter_client(std::nullopt, 1000, jupiter_at);
    return std::make_unique<test_support::EngineRun>(
        client, model::startup_engine_settings(jupiter::quote_interval(*client)), setup(fakes));
  }

  // Waits for the snapshot and fails the test with what it last showed when it never came.
  MarketSnapshot expect_snapshot(test_support::EngineRun& run, std::string_view what,
                                 const std::function<bool(const MarketSnapshot&)>& accept) {
    bool accepted = false;
    MarketSnapshot snapshot = run.wait_snapshot(accept, &accepted);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The test therefore goes on after a failed wait.
    EXPECT_TRUE(accepted) << "never saw " << what;
    return snapshot;
  }

  // Whether the reference came to satisfy `accept` within the fakes' patience.
  static bool wait_reference(test_support::EngineRun& run,
                             const std::function<bool(const model::SolReference&)>& accept) {
    const auto give_up = std::chrono::steady_clock::now() + test_support::kFakeWait;
    // The condition is tried before the deadline, so a reference that already fits returns at
    // once.
    while (!accept(run.sol_reference().current())) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The path is compared without its query and includes the "/api/v4" that setup() appends to the
  // base address.
  std::size_t gate_requests(std::string_view path) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        gate_.requests(), [&](const FakeRequest& request) { return request.path() == path; }));
  }

  test_support::ScratchDir dir_;
  test_support::ExchangeFakes fakes_{{"BTC", "SOL"}};
  test_support::HttpsFake jupiter_;
  test_support::HttpsFake gate_;
  // Atomic because the test sets it while the Gate fake may be answering a request.
  std::atomic<bool> sol_coin_listed_{false};
};

TEST_F(MarketEngineTaskTest, AnEmptyWatchlistPublishesEmptySnapshotsAndConnectsNowhere) {
  auto run = start_engine();
  const std::uint64_t first = run->snapshots().version();
  // Waits for at least three more publications. Without that, the zero counts below could hold
  // merely because the engine had not run yet.
  const MarketSnapshot snapshot = expect_snapshot(
      *run, "a published snapshot",
      [&](const MarketSnapshot&) { return run->snapshots().version() > first + 2; });
  EXPECT_TRUE(snapshot.rows.empty());
  EXPECT_FALSE(snapshot.selected);
  for (Venue venue : test_support::kExchanges)
    EXPECT_EQ(fakes_[venue].server().connection_count(), 0u);
  EXPECT_TRUE(jupiter_.requests().empty());
}

TEST_F(MarketEngineTaskTest, PricesFromEveryVenueConnectionChangesAndGateReports) {
  // Created before the engine, so the check at the end that a text was never logged covers the
  // start too.
  platform::log::LogCapture log;
  auto run = start_engine();
  QuoteStream stream(fakes_);

  // BTC has no Solana token; SOL does, so Jupiter quotes it as the sixth venue.
  ASSERT_TRUE(run->send(market::AddCmd{"BTC"}));
  // BTC has to be in the list before SOL is sent, since the order of the rows is checked below.
  expect_snapshot(*run, "BTC in the list",
                  [](const MarketSnapshot& s) { return row_symbols(s).size() == 1; });
  ASSERT_TRUE(run->send(market::AddCmd{"sol"}));
  // No select command was sent: adding a symbol selects it. The lower-case "sol" shows up as
  // "SOL".
  MarketSnapshot snapshot = expect_snapshot(*run, "SOL selected in the list", [](const auto& s) {
    return row_symbols(s).size() == 2 && selected_is(s, "SOL");
  });
  EXPECT_THAT(row_symbols(snapshot), ::testing::ElementsAre("BTC", "SOL"));
  // ASSERT, because the next line dereferences the token.
  ASSERT_TRUE(row_of(snapshot, "SOL")->jupiter);
  EXPECT_EQ(row_of(snapshot, "SOL")->jupiter->mint, kSolMint);
  EXPECT_FALSE(row_of(snapshot, "BTC")->jupiter);

  snapshot = expect_snapshot(*run, "SOL quoted by all six venues",
                             [](const auto& s) { return shows_every_venue(s, 6); });
  const model::VenueRow& jupiter = snapshot.detail.venues[model::venue_index(Venue::Jupiter)];
  // The ask is what the buy paid per SOL, 100 / 0.666666666 or about 150. The bid is what the sale
  // returned per SOL, 99.9 / 0.666666666 or about 149.85.
  EXPECT_NEAR(*jupiter.ask, 100 / 0.666666666, 1e-9);
  EXPECT_NEAR(*jupiter.bid, 99.9 / 0.666666666, 1e-9);
  EXPECT_EQ(row_of(snapshot, "SOL")->quoting, 6u);
  EXPECT_EQ(row_of(snapshot, "BTC")->quoting, 5u);
  for (const model::VenueRow& row : snapshot.detail.venues)
    EXPECT_EQ(row.conn, model::ConnState::Connected) << model::venue_label(row.venue);
  // The trade engine's reference: the five exchanges' SOL quotes, fresh, without Jupiter's.
  const model::SolReference reference = run->sol_reference().current();
  for (const auto& exchange : reference.exchanges) {
    ASSERT_TRUE(exchange);
    EXPECT_LE(exchange->bid, exchange->ask);
    // The stream may be at either level, so the mid is 150.0 or 150.3. Both lie 0.15 from 150.15,
    // within the tolerance of 0.16.
    EXPECT_NEAR((exchange->bid + exchange->ask) / 2, 150.15, 0.16);
    EXPECT_GT(exchange->fresh_until, platform::async::mono_now());
  }

  ASSERT_TRUE(run->send(market::SelectCmd{"BTC"}));
  expect_snapshot(*run, "BTC quoted by the five exchanges",
                  [](const auto& s) { return selected_is(s, "BTC") && shows_every_venue(s, 5); });

  // One exchange goes away and comes back.
  ASSERT_TRUE(run->send(market::SelectCmd{"SOL"}));
  // The stream keeps pushing to OKX's fake, but nothing arrives. The late line needs five seconds
  // without a quote, so this wait is a long one.
  fakes_[Venue::OKX].server().stop();
  expect_snapshot(*run, "OKX lost", [](const auto& s) {
    return selected_is(s, "SOL") && has_event(s, "OKX disconnected, reconnecting") &&
           has_event(s, "OKX is late: no quote for 5.0s");
  });
  EXPECT_TRUE(wait_reference(*run, [](const model::SolReference& r) {
    // Binance has to be present as well, so a reference that lost every exchange would not pass.
    return !r.exchanges[model::venue_index(Venue::OKX)] &&
           r.exchanges[model::venue_index(Venue::Binance)];
  })) << "OKX's quote stayed in the reference";
  fakes_[Venue::OKX].server().start();
  snapshot = expect_snapshot(*run, "OKX back",
                             [](const auto& s) { return has_event(s, "OKX quoting again"); });
  EXPECT_TRUE(log.contains("kelvaro_core::feeds: OKX"));
  EXPECT_TRUE(log.contains("kelvaro_core::engine: OKX is late: no quote for 5.0s"));

  // Gate: BTC trades from its first check on, so it is never checked again; SOL is checked
  // every period until its state changes.
  expect_snapshot(*run, "SOL's first Gate line", [](const auto& s) {
    return has_event(s, "SOL: Gate does not list the coin; checking every 60 s");
  });
  // From the next check on, the coin is found while its pair is still refused.
  sol_coin_listed_ = true;
  snapshot = expect_snapshot(*run, "SOL's Gate change", [](const auto& s) {
    return has_event(
        s, "SOL: Gate added the coin with deposits open, no USDT pair yet (was: not on Gate)");
  });
  EXPECT_EQ(row_of(snapshot, "SOL")->gate,
            (model::GateBadge{.state = model::GateCoinAdded{.deposits_open = true},
                              .label = "Gate: deposits open",
                              .text = "Gate added the coin with deposits open, no USDT pair yet"}));
  EXPECT_EQ(row_of(snapshot, "BTC")->gate, (model::GateBadge{.state = model::GateTrading{},
                                                             .label = "Gate: trading",
                                                             .text = "Gate trades the USDT pair"}));
  // One request for BTC shows that checks stop once the pair trades. SOL needs at least two: one
  // refused, one after the listing.
  EXPECT_EQ(gate_requests("/api/v4/spot/currencies/BTC"), 1u);
  EXPECT_GE(gate_requests("/api/v4/spot/currencies/SOL"), 2u);
  // BTC was trading at its first check, which gives it a badge but no log line.
  EXPECT_FALSE(log.contains("Gate trades the USDT pair"));

  // The view goes away: the engine ends.
  run->close_commands();
  EXPECT_TRUE(run->wait_ended());
}

TEST_F(MarketEngineTaskTest, AFileOfSymbolsIsWatchedAtStartWithTheFirstSelected) {
  test_support::write_test_file(dir_ / "watchlist.json",
                                R"([{"symbol":"SOL","jupiter":{"mint":")" + std::string(kSolMint) +
                                    R"(","decimals":9,"name":"Wrapped SOL"}},{"symbol":"BTC"}])");
  auto run = start_engine();
  QuoteStream stream(fakes_);
  const MarketSnapshot snapshot = expect_snapshot(*run, "both symbols quoted", [](const auto& s) {
    // The row is tested before it is dereferenced, as early snapshots may lack it.
    return selected_is(s, "SOL") && shows_every_venue(s, 6) && row_of(s, "BTC") &&
           row_of(s, "BTC")->quoting == 5;
  });
  EXPECT_THAT(row_symbols(snapshot), ::testing::ElementsAre("SOL", "BTC"));
  // Both were checked on Gate at start, with no search for either.
  EXPECT_GE(gate_requests("/api/v4/spot/currencies/BTC"), 1u);
  EXPECT_GE(gate_requests("/api/v4/spot/currencies/SOL"), 1u);
  // The file already holds SOL's mint, and BTC's entry without a token is not looked up either.
  EXPECT_TRUE(std::ranges::none_of(jupiter_.requests(), [](const FakeRequest& request) {
    return request.path() == "/tokens/v2/search";
  }));
}

// The reference leads into `snapshot`, so the snapshot has to be kept while the row is used.
const model::VenueRow& mexc_row(const MarketSnapshot& snapshot) {
  return snapshot.detail.venues[model::venue_index(Venue::MEXC)];
}

// 31 symbols take two MEXC connections, SOL on the first; the server refuses the second. Only
// the second connection's symbol shows MEXC down: SOL's MEXC quote stays connected and fresh,
// logs no disconnect and counts in the trade's exchange price.
TEST_F(MarketEngineTaskTest, OneMexcConnectionDownLeavesTheOthersSymbolsLive) {
  platform::log::LogCapture log;
  std::vector<std::string> symbols = {"SOL"};
  std::string file = R"([{"symbol":"SOL","jupiter":{"mint":")" + std::string(kSolMint) +
                     R"(","decimals":9,"name":"Wrapped SOL"}})";
  // The fakes know SOL and S0 to S29, but the file stops at S28. That makes 30 symbols at the
  // start and leaves S29 to be the 31st.
  for (int i = 0; i < 30; ++i) {
    symbols.push_back("S" + std::to_string(i));
    if (i < 29) file += R"(,{"symbol":"S)" + std::to_string(i) + R"("})";
  }
  test_support::write_test_file(dir_ / "watchlist.json", file + "]");
  // The fixture's own fakes know only BTC and SOL. This set is declared before the engine and so
  // outlives it.
  test_support::ExchangeFakes fakes(symbols);
  auto run = start_engine(fakes);
  // Fixed prices with a mid of exactly 150 allow the tight tolerance at the end of the test.
  test_support::SteadyQuotes quotes(fakes, "SOL", 149.9, 150.1);
  ASSERT_TRUE(wait_reference(*run, [](const model::SolReference& r) {
    return std::ranges::all_of(r.exchanges,
                               [](const auto& exchange) { return exchange.has_value(); });
  })) << "the five exchanges never quoted SOL";

  // The 31st symbol needs a second MEXC connection, which the server refuses.
  fakes[Venue::MEXC].server().refuse_upgrades(503);
  ASSERT_TRUE(run->send(market::AddCmd{"S29"}));
  expect_snapshot(*run, "31 symbols", [](const auto& s) { return s.rows.size() == 31; });
  ASSERT_TRUE(run->send(market::SelectCmd{"S29"}));
  expect_snapshot(*run, "S29's MEXC down", [](const auto& s) {
    return selected_is(s, "S29") && mexc_row(s).conn == model::ConnState::Reconnecting &&
           has_event(s, "MEXC disconnected, reconnecting");
  });
  EXPECT_TRUE(log.contains("MEXC feed error (connection 2 of 2): websocket connect to"));

  ASSERT_TRUE(run->send(market::SelectCmd{"SOL"}));
  // Waiting for the bid as well makes sure that the assertions below look at a quoting row.
  const MarketSnapshot snapshot = expect_snapshot(
      *run, "SOL selected", [](const auto& s) { return selected_is(s, "SOL") && mexc_row(s).bid; });
  EXPECT_EQ(mexc_row(snapshot).conn, model::ConnState::Connected);
  EXPECT_FALSE(mexc_row(snapshot).stale);
  EXPECT_TRUE(has_event(snapshot, "MEXC connected"));
  // SOL's own events are shown now, so the disconnect seen under S29 must be missing here.
  EXPECT_FALSE(has_event(snapshot, "MEXC disconnected, reconnecting"));
  EXPECT_FALSE(has_event(snapshot, "MEXC is late: no quote for 5.0s"));
  const model::SolReference reference = run->sol_reference().current();
  ASSERT_TRUE(reference.exchanges[model::venue_index(Venue::MEXC)]);
  const auto price = trade::checks::exchange_price(reference, platform::async::mono_now(), 50);
  ASSERT_TRUE(price) << price.error();
  // Five exchanges counted means that MEXC's quote was accepted. They all quote 149.9 and 150.1,
  // so the price is 150.
  EXPECT_EQ(price->exchanges, 5u);
  EXPECT_NEAR(price->usdt_per_sol, 150, 1e-9);
}

}  // namespace
}  // namespace kelvaro::market
