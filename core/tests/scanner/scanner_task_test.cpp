// The whole scanner task against a local fake of its ten REST sources and MEXC's daily
// candles, each in the exchange's documented format: the fetch cycle, the dates step, the
// announcements across cycles, the error list and the two timers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/async/time.hpp"
#include "platform/log/log.hpp"
#include "scanner/listing_dates.hpp"
#include "scanner/scan_rows.hpp"
#include "scanner/scanner_task.hpp"
#include "support/manual_clock.hpp"
#include "support/network/https_fake.hpp"
#include "support/scanner/scanner_replies.hpp"
#include "support/scanner/scanner_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::scanner {
namespace {

using namespace std::chrono_literals;
using test_support::alpha_list;
using test_support::alpha_token;
using test_support::binance_futures_prices;
using test_support::binance_prices;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::gate_currency;
using test_support::gate_pair;
using test_support::gate_ticker;
using test_support::klines;
using test_support::list_of;
using test_support::mexc_info;
using test_support::mexc_symbol;
using ::testing::ElementsAre;

// Unix seconds, used as the present moment. Listing times are written as offsets from it, so
// 10'800 earlier reads as "3 h ago"; the candle times need the same value times 1000.
constexpr std::int64_t kNow = 1'765'000'000;
constexpr std::string_view kKlines = "/api/v3/klines";

// --- The world of the tests --------------------------------------------------------------

struct World {
  // LISTEDUSDT and BTCUSDT are what keep the Gate token LISTED and the MEXC token BTC out of the
  // rows. An entry added here removes its token from the results.
  std::string binance_spot = binance_prices({"BTCUSDT", "ETHBTC", "LISTEDUSDT"});
  std::string binance_futures = binance_futures_prices({"ABCUSDT", "1000PEPEUSDT"});
  std::string alpha = alpha_list(alpha_token("abc", "Abacus Alpha", "150000000", "12345"));
  // ABC was listed 3 hours ago, BAD 5 days ago, and SOON opens in 2 hours. The other three must
  // not become rows: LISTED is on Binance spot, ABC3L is a leveraged token, and ETH is quoted in
  // BTC with a listing time of 0.
  std::vector<std::string> gate_pairs{
      gate_pair("ABC", "Abacus", kNow - 10'800),     gate_pair("BAD", "Bad Token", kNow - 432'000),
      gate_pair("SOON", "Soon Coin", kNow + 7'200),  gate_pair("LISTED", "Listed", kNow - 100),
      gate_pair("ABC3L", "ABC 3x Long", kNow - 100), gate_pair("ETH", "Ethereum", 0, "BTC")};
  // SOON has no ticker on purpose, which leaves its row without signals. BAD quotes 1.0 to 1.02, a
  // spread of 0.02 on a middle price of 1.01, or 198 bps.
  std::vector<std::string> gate_tickers{gate_ticker("ABC", "400000", "12.5", "0.999", "1.001"),
                                        gate_ticker("BAD", "12000", "150.4", "1.0", "1.02")};
  // ABC's 90 million here competes with the 150 million of the Alpha list, and the expected row
  // shows that the Alpha figure wins. BAD has no Alpha entry, so its 1.5 million is used.
  std::string gate_currencies =
      "[" + gate_currency("BAD", "1500000") + "," + gate_currency("ABC", "90000000") + "]";
  // The first four need a date from the candles. TSLA is marked as a tokenized stock and BTC is on
  // Binance spot, so neither is looked up.
  std::vector<std::string> mexc_symbols{mexc_symbol("ABC", "Abacus Token"),
                                        mexc_symbol("XYZ", "Xyz Network"),
                                        mexc_symbol("OLD", "Old Coin"),
                                        mexc_symbol("NIL", "Nil"),
                                        mexc_symbol("TSLA", "Tesla", R"(["Tokenized Stocks"])"),
                                        mexc_symbol("BTC", "Bitcoin")};
  std::string mexc_tickers =
      R"([{"symbol":"ABCUSDT","priceChange":"0.1","priceChangePercent":"0.1",)"
      R"("prevClosePrice":"0.9","lastPrice":"1.0","bidPrice":"0.998","bidQty":"10",)"
      R"("askPrice":"1.002","askQty":"10","openPrice":"0.9","highPrice":"1.1","lowPrice":"0.9",)"
      R"("volume":"300000","quoteVolume":"300000","openTime":1764913600000,)"
      R"("closeTime":1765000000000,"count":null}])";
  // Bybit has both the largest turnover and the tightest spread of ABC's four venues. Its fraction
  // 0.2 becomes the row's change of 20 percent, in place of Gate's 12.5.
  std::string bybit =
      R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[{"symbol":"ABCUSDT",)"
      R"("bid1Price":"1.0000","bid1Size":"100","ask1Price":"1.0004","ask1Size":"100",)"
      R"("lastPrice":"1.0002","prevPrice24h":"0.8335","price24hPcnt":"0.2",)"
      R"("highPrice24h":"1.1","lowPrice24h":"0.8","turnover24h":"500000","volume24h":"500000",)"
      R"("usdIndexPrice":"1.0"}]},"retExtInfo":{},"time":1765000000000})";
  // The two volume fields differ so that a mix-up shows: the expected row takes 100'000 from
  // volCcy24h, not 90'000 from vol24h.
  std::string okx =
      R"({"code":"0","msg":"","data":[{"instType":"SPOT","instId":"ABC-USDT","last":"1.1",)"
      R"("lastSz":"1","askPx":"1.102","askSz":"5","bidPx":"1.098","bidSz":"5","open24h":"1.0",)"
      R"("high24h":"1.2","low24h":"0.9","volCcy24h":"100000","vol24h":"90000",)"
      R"("ts":"1765000000000","sodUtc0":"1","sodUtc8":"1"}]})";
  // 59 candles give a date, while 60 give none and are stored as null, so the limit lies between
  // them. XYZ's extra 999 ms check that the date is cut to whole seconds, not rounded up. An empty
  // list gives no answer at all, which is different from null.
  std::map<std::string, std::string, std::less<>> candles{
      {"ABCUSDT", klines(59, (kNow - 7'200) * 1000)},
      {"XYZUSDT", klines(59, (kNow - 172'800) * 1000 + 999)},
      {"OLDUSDT", klines(60, (kNow - 90 * 86'400) * 1000)},
      {"NILUSDT", "[]"}};
};

// Each test gets its own fake server and scratch directory. The scanner run is a local variable of
// the test body, so it ends before these members are destroyed.
class ScannerTaskTest : public ::testing::Test {
 protected:
  // The replies are handed out one per request, in order. Tests with several cycles count on the
  // last one staying in force after the list is used up.
  void serve(std::string path, std::vector<FakeResponse> replies) {
    test_support::serve_in_turn(fake_, std::move(path), std::move(replies));
  }
  void serve(std::string path, std::string body) {
    serve(std::move(path), {FakeResponse::json(body)});
  }

  // One fake can stand in for all the exchanges because no two sources share a path. Tests that
  // need a different reply call this first and then serve that path again, so the order matters.
  void serve_world(const World& world) {
    serve("/api/v3/ticker/price", world.binance_spot);
    serve("/fapi/v2/ticker/price", world.binance_futures);
    serve("/bapi/defi/v1/public/wallet-direct/buw/wallet/cex/alpha/all/token/list", world.alpha);
    serve("/api/v4/spot/currency_pairs", list_of(world.gate_pairs));
    serve("/api/v4/spot/tickers", list_of(world.gate_tickers));
    serve("/api/v4/spot/currencies", world.gate_currencies);
    serve("/api/v3/exchangeInfo", mexc_info(world.mexc_symbols));
    serve("/api/v3/ticker/24hr", world.mexc_tickers);
    serve("/v5/market/tickers", world.bybit);
    serve("/api/v5/market/tickers", world.okx);
    serve_candles(world.candles);
  }

  // A symbol missing from the map gets an empty list, the same reply as NILUSDT, so it stays
  // undated. The handler owns the map, which therefore lives as long as the handler does.
  void serve_candles(std::map<std::string, std::string, std::less<>> bodies) {
    fake_.on("GET", std::string(kKlines), [bodies = std::move(bodies)](const FakeRequest& request) {
      const auto found = bodies.find(test_support::candle_symbol(request));
      return FakeResponse::json(found == bodies.end() ? "[]" : found->second);
    });
  }

  // With periods of an hour neither timer fires again during a test, so one run means one cycle
  // unless the test shortens them. The clock stays at kNow, which keeps the age texts fixed, while
  // the timers still run on real time.
  ScannerSetup setup() const {
    ScannerSetup setup{.listing_dates_file = dir_ / "data" / "mexc_listing_dates.json",
                       .fetch_period = 1h,
                       .rescore_period = 1h,
                       .clock = std::make_shared<test_support::ManualClock>(
                           platform::async::WallClock::time_point(std::chrono::seconds(kNow)))};
    test_support::point_scanner_sources(setup.endpoints, fake_);
    return setup;
  }

  // Keeps arrival order and repeats. Look-ups overlap, so callers sort or count the result instead
  // of relying on its order.
  std::vector<std::string> candle_symbols() const {
    std::vector<std::string> symbols;
    for (const FakeRequest& request : fake_.requests())
      if (request.path() == kKlines) symbols.push_back(test_support::candle_symbol(request));
    return symbols;
  }

  std::size_t requests_to(std::string_view path) const {
    const std::vector<FakeRequest> requests = fake_.requests();
    return std::ranges::count_if(requests, [&](const FakeRequest& r) { return r.path() == path; });
  }

  test_support::HttpsFake fake_;
  test_support::ScratchDir dir_;
};

// The opening scanning text and a cycle that waits for Binance leave the last scan unset, so a
// value here means that a cycle has completed its scoring.
bool finished(const ScanSnapshot& snapshot) {
  return snapshot.last_scan.has_value();
}

// The log holds its newest entry first, so the first scan line comes last in the expected lists.
std::vector<std::string> log_texts(const ScanSnapshot& snapshot) {
  std::vector<std::string> texts;
  for (const model::LogEntry& entry : snapshot.log) texts.push_back(entry.text);
  return texts;
}

std::vector<std::string> row_symbols(const ScanSnapshot& snapshot) {
  std::vector<std::string> symbols;
  for (const ScanRow& row : snapshot.rows) symbols.push_back(row.symbol);
  return symbols;
}

// Rows compare exactly, so the spreads are computed with spread_bps instead of being typed in
// rounded. The sources disagree about ABC on purpose: Gate's name and its listing 3 hours ago
// stand, not MEXC's "Abacus Token" and 2 hours. The volume is the sum over the venues, 400'000 +
// 300'000 + 500'000 + 100'000 = 1'300'000. The listed text goes through the local formatter so
// that the test passes in any time zone.
ScanRow expected_abc_row() {
  return ScanRow{
      .change_24h = 0.2 * 100,
      .spread_bps = spread_bps(1.0, 1.0004),
      .mcap = 150'000'000,
      .holders = 12'345,
      .symbol = "ABC",
      .name = "Abacus",
      .age_text = "3 h ago",
      .listed_text = platform::async::format_local_unix(kNow - 10'800,
                                                        platform::async::LocalFormat::DayMonthTime),
      .exchanges = {{400'000, spread_bps(0.999, 1.001), ScanExchange::Gate},
                    {300'000, spread_bps(0.998, 1.002), ScanExchange::Mexc},
                    {500'000, spread_bps(1.0, 1.0004), ScanExchange::Bybit},
                    {100'000, spread_bps(1.098, 1.102), ScanExchange::Okx}},
      .signals = {{"Binance futures", true},
                  {"Binance Alpha", true},
                  {"on Bybit + OKX", true},
                  {"Gate + MEXC", true},
                  {"vol $1.3M", true},
                  {"mcap $150.0M", true},
                  {"12k holders", true},
                  {"tight spread 4.0 bps (0.040 %)", true}},
      .listed_at = kNow - 10'800,
      .volume_usd = 1'300'000,
      .score = 12,
      .on_futures = true,
      .on_alpha = true,
  };
}

TEST_F(ScannerTaskTest, AFullCycleScoresTheRowsDatesMexcAndWritesOnlyTheFirstScanLine) {
  serve_world(World{});
  test_support::ScannerRun run(setup());
  bool accepted = false;
  const ScanSnapshot done = run.wait_snapshot(finished, &accepted);
  ASSERT_TRUE(accepted);

  // The order runs from the best score, 12 for ABC, to the worst, -4 for BAD. OLD is missing
  // because its candles reach too far back, NIL because it has no date.
  EXPECT_THAT(row_symbols(done), ElementsAre("ABC", "SOON", "XYZ", "BAD"));
  EXPECT_EQ(done.rows[0], expected_abc_row());
  EXPECT_EQ(done.rows[1].age_text, "in 2 h");
  EXPECT_TRUE(done.rows[1].signals.empty());
  EXPECT_EQ(done.rows[2].age_text, "2 d ago");
  EXPECT_EQ(done.rows[2].name, "Xyz Network");
  // The candle time ended in 999 ms, which must be gone here.
  EXPECT_EQ(done.rows[2].listed_at, kNow - 172'800);
  // These texts show the rounding: 12'000 becomes $12k, 150.4 becomes +150, and 198 bps is also
  // written as 1.98 percent.
  EXPECT_THAT(done.rows[3].signals,
              ElementsAre(ScanSignal{"thin: $12k vol", false}, ScanSignal{"tiny mcap $1.5M", false},
                          ScanSignal{"pumped +150 %", false},
                          ScanSignal{"wide spread 198 bps (1.98 %)", false}));
  EXPECT_EQ(done.rows[3].score, -4);

  EXPECT_THAT(log_texts(done),
              ElementsAre("First scan: 4 tokens listed on Gate or MEXC in the last 30 days are "
                          "not on Binance spot"));
  // In the first scan everything is unknown to the task, so marking tokens as new would flag the
  // whole table. A single summary line stands for them instead.
  EXPECT_TRUE(std::ranges::none_of(done.rows, &ScanRow::is_new));
  EXPECT_TRUE(done.errors.empty());
  EXPECT_EQ(done.status, std::nullopt);
  EXPECT_EQ(done.last_scan, platform::async::format_local(
                                platform::async::WallClock::time_point(std::chrono::seconds(kNow)),
                                platform::async::LocalFormat::Time));

  // Several look-ups are in flight at once and may arrive in any order, hence the sort. ABC is
  // looked up although Gate already gives it a listing time.
  std::vector<std::string> dated = candle_symbols();
  std::ranges::sort(dated);
  EXPECT_THAT(dated, ElementsAre("ABCUSDT", "NILUSDT", "OLDUSDT", "XYZUSDT"));
  // OLD is stored as null, an answer that need not be asked for again. NIL is left out of the
  // file, which is what makes the next cycle try it again.
  EXPECT_EQ(test_support::read_test_file(dir_ / "data" / "mexc_listing_dates.json"),
            R"({"ABCUSDT":1764992800,"OLDUSDT":null,"XYZUSDT":1764827200})");
  for (const FakeRequest& request : fake_.requests()) {
    EXPECT_EQ(request.header("user-agent"), "kelvaro") << request.target;
    EXPECT_EQ(request.method, "GET");
  }
}

TEST_F(ScannerTaskTest, TheFirstPublicationIsTheScanningText) {
  serve_world(World{});
  test_support::ScannerRun run(setup());
  // Waiting for the whole cycle is fine here, because the run keeps the earlier snapshots and the
  // first one can be read afterwards.
  ASSERT_TRUE(run.wait_snapshot(finished).last_scan);
  const std::vector<test_support::SeenSnapshot> seen = run.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().version, 1u);
  EXPECT_EQ(seen.front().snapshot.status, kScanningText);
  EXPECT_TRUE(seen.front().snapshot.rows.empty());
}

TEST_F(ScannerTaskTest, LaterCyclesAnnounceNewTokensAndBinanceTakeUpsOnce) {
  World first;
  World second = first;
  // XYZ moves to Binance spot and must leave the rows. ETHBTC disappears as well, which must cause
  // no announcement.
  second.binance_spot = binance_prices({"BTCUSDT", "LISTEDUSDT", "XYZUSDT"});
  second.binance_futures = binance_futures_prices({"ABCUSDT", "BADUSDT"});
  // SOON comes with an empty market cap and no holders, and its arrival on Alpha must still be
  // announced.
  second.alpha = alpha_list(alpha_token("abc", "Abacus Alpha", "150000000", "12345") + "," +
                            alpha_token("SOON", "Soon Alpha", "", "0"));
  second.gate_pairs.push_back(gate_pair("NEW", "New Coin", kNow - 10'800));
  second.gate_tickers.push_back(gate_ticker("NEW", "1200000", "5", "1", "1.5"));
  serve_world(first);
  // The first cycle gets the first body and the second cycle the other. Sources not served again
  // below keep their single reply.
  auto cycles = [](const std::string& one, const std::string& two) {
    return std::vector<FakeResponse>{FakeResponse::json(one), FakeResponse::json(two)};
  };
  serve("/api/v3/ticker/price", cycles(first.binance_spot, second.binance_spot));
  serve("/fapi/v2/ticker/price", cycles(first.binance_futures, second.binance_futures));
  serve("/bapi/defi/v1/public/wallet-direct/buw/wallet/cex/alpha/all/token/list",
        cycles(first.alpha, second.alpha));
  serve("/api/v4/spot/currency_pairs",
        cycles(list_of(first.gate_pairs), list_of(second.gate_pairs)));
  serve("/api/v4/spot/tickers", cycles(list_of(first.gate_tickers), list_of(second.gate_tickers)));

  ScannerSetup fast = setup();
  // Several rescores fit between two fetches, 150 ms against 40 ms, so an announcement repeated by
  // a rescore would show up in the log.
  fast.fetch_period = 150ms;
  fast.rescore_period = 40ms;
  test_support::ScannerRun run(std::move(fast));
  bool accepted = false;
  run.wait_snapshot(
      [](const ScanSnapshot& s) {
        return std::ranges::count(log_texts(s), "XYZ: now listed on Binance spot") == 1;
      },
      &accepted);
  ASSERT_TRUE(accepted);
  // At least one more whole cycle on the same replies, and the rescores between them.
  const std::size_t spot_requests = requests_to("/api/v3/ticker/price");
  // Cycles run one after another, so the second further request can go out only once the cycle
  // begun by the first has ended. Waiting for just one more would prove a start, not a whole
  // cycle.
  run.wait_snapshot(
      [&](const ScanSnapshot&) { return requests_to("/api/v3/ticker/price") >= spot_requests + 2; },
      &accepted);
  ASSERT_TRUE(accepted);
  const ScanSnapshot newest = run.seen().back().snapshot;

  // Read from the bottom up, the second cycle writes the new token first, then Alpha, futures and
  // spot. An exact list also proves that the later cycles added nothing.
  EXPECT_THAT(log_texts(newest),
              ElementsAre("XYZ: now listed on Binance spot", "BAD: now on Binance futures",
                          "SOON: now on Binance Alpha",
                          "NEW (New Coin): new on Gate, listed 3 h ago, $1.2M vol, score 1",
                          ::testing::StartsWith("First scan: 4 tokens")));
  EXPECT_THAT(row_symbols(newest), ElementsAre("ABC", "NEW", "SOON", "BAD"));
  // NEW keeps its mark through the later cycles and rescores, and the tokens of the first scan do
  // not gain one.
  for (const ScanRow& row : newest.rows) EXPECT_EQ(row.is_new, row.symbol == "NEW") << row.symbol;
  // The symbol without candles is looked up again in every cycle; the dated ones never again.
  const std::vector<std::string> dated = candle_symbols();
  // At least three cycles have run by now: the first, the one with the changes and one more on the
  // same replies.
  EXPECT_GE(std::ranges::count(dated, "NILUSDT"), 3);
  EXPECT_EQ(std::ranges::count(dated, "XYZUSDT"), 1);
  EXPECT_EQ(std::ranges::count(dated, "OLDUSDT"), 1);
}

TEST_F(ScannerTaskTest, FailingSourcesAreListedInSourceOrderAndKeepTheirTables) {
  serve_world(World{});
  // The three failures are of different kinds: an error status here, a well-formed body of the
  // wrong shape for Gate, and a refused connection for OKX.
  serve("/v5/market/tickers", {FakeResponse::text("unavailable", 503)});
  serve("/api/v4/spot/tickers", {FakeResponse::json(R"({"label":"SERVER_ERROR"})")});
  ScannerSetup failing = setup();
  const std::uint16_t closed = test_support::closed_port();
  failing.endpoints.okx_rest = fmt::format("https://127.0.0.1:{}", closed);
  // Created before the run so that it catches warnings from the first request on, and destroyed
  // after it.
  platform::log::LogCapture capture;
  test_support::ScannerRun run(std::move(failing));
  bool accepted = false;
  const ScanSnapshot done = run.wait_snapshot(finished, &accepted);
  ASSERT_TRUE(accepted);

  const std::string bybit_url = fake_.base_url() + "/v5/market/tickers?category=spot";
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(done.errors.size(), 3u);
  // Only the beginning is compared, because the rest is the detailed text of the parser, or of the
  // connection error for OKX.
  EXPECT_THAT(done.errors[0],
              ::testing::StartsWith("Gate tickers: error decoding response body: "));
  EXPECT_EQ(done.errors[1], "Bybit: HTTP status server error (503 Service Unavailable) for url (" +
                                bybit_url + ")");
  EXPECT_THAT(done.errors[2],
              ::testing::StartsWith(fmt::format(
                  "OKX: error sending request for url (https://127.0.0.1:{}/api/v5/market/tickers"
                  "?instType=SPOT): ",
                  closed)));
  EXPECT_TRUE(capture.contains(
      " WARN kelvaro_core::scanner: scanner: Bybit failed: HTTP status server error (503 "
      "Service Unavailable) for url (" +
      bybit_url + ")"));
  // The cycle goes on without those tables: ABC has only its Gate and MEXC quotes left.
  ASSERT_FALSE(done.rows.empty());
  EXPECT_EQ(done.rows.front().symbol, "ABC");
  // Gate still counts although its tickers failed, because the pair list alone places ABC there.
  EXPECT_EQ(done.rows.front().exchanges.size(), 2u);
}

TEST_F(ScannerTaskTest, AnEmptyBinanceSpotListWaitsAndDatesNothing) {
  World world;
  // An empty list is a valid reply, so no error is reported. Scoring against it would make tokens
  // that are on Binance look absent from it, which is why the cycle has to wait.
  world.binance_spot = "[]";
  serve_world(world);
  test_support::ScannerRun run(setup());
  bool accepted = false;
  // The wait is for the status text, because the last scan stays unset in this state and finished
  // would not become true.
  const ScanSnapshot waiting =
      run.wait_snapshot([](const ScanSnapshot& s) { return s.status == kWaitingText; }, &accepted);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(waiting.rows.empty());
  EXPECT_TRUE(waiting.errors.empty());
  EXPECT_EQ(waiting.last_scan, std::nullopt);
  EXPECT_TRUE(candle_symbols().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "mexc_listing_dates.json"));
}

TEST_F(ScannerTaskTest, ACachedTableIsNotLookedUpAgainNorRewritten) {
  serve_world(World{});
  // NILUSDT has a date here, unlike in the full cycle, so that no market is left open. OLDUSDT's
  // null must count as known; otherwise it would be asked for again.
  const std::string cached =
      R"({"ABCUSDT":1764992800,"NILUSDT":1764992800,"OLDUSDT":null,"XYZUSDT":1764827200})";
  test_support::write_test_file(dir_ / "data" / "mexc_listing_dates.json", cached);
  test_support::ScannerRun run(setup());
  ASSERT_TRUE(run.wait_snapshot(finished).last_scan);
  EXPECT_TRUE(candle_symbols().empty());
  EXPECT_EQ(test_support::read_test_file(dir_ / "data" / "mexc_listing_dates.json"), cached);
}

// 60 markets to date; the look-ups of the 26th to 30th and of the 51st to 55th market are held
// back, so each progress text stands long enough to be seen.
TEST_F(ScannerTaskTest, ProgressAfterEvery25thLookUpWithAtMostFiveInFlight) {
  World world;
  world.mexc_symbols.clear();
  std::map<std::string, std::string, std::less<>> candles;
  for (int i = 0; i < 60; ++i) {
    // The number is padded to two digits so that the handler can read the index back from the
    // second and third characters: M07USDT gives 7.
    const std::string base = fmt::format("M{:02}", i);
    world.mexc_symbols.push_back(mexc_symbol(base, base));
    candles[base + "USDT"] = klines(3, (kNow - 3 * 86'400) * 1000);
  }
  serve_world(world);
  std::mutex mutex;
  std::vector<std::pair<std::chrono::steady_clock::time_point, bool>> edges;  // arrive, answer
  // Replaces the candle handler of serve_world. It refers to the mutex and the list above, which
  // are declared before the run and so outlive it.
  fake_.on("GET", std::string(kKlines), [&, candles](const FakeRequest& request) {
    const std::string symbol = test_support::candle_symbol(request);
    const int index = std::stoi(symbol.substr(1, 2));
    // Indexes count from 0, so 25 to 29 are the 26th to 30th markets. With five look-ups in
    // flight, these are the ones still open once the first 25 are done, which holds the count at
    // 25 for a while.
    const bool held = (index >= 25 && index < 30) || (index >= 50 && index < 55);
    const auto delay = held ? 400ms : 20ms;
    const auto now = std::chrono::steady_clock::now();
    // Requests overlap, so handlers may add to the list at the same time.
    std::lock_guard lock(mutex);
    edges.emplace_back(now, true);
    // The answer's time is worked out in advance. The real reply cannot leave earlier, so a
    // look-up that waited for a free place arrives after this moment.
    edges.emplace_back(now + delay, false);
    return FakeResponse::json(candles.at(symbol)).after(delay);
  });
  test_support::ScannerRun run(setup());
  ASSERT_TRUE(run.wait_snapshot(finished).last_scan);

  // Neighbouring snapshots can carry the same text, so repeats are dropped. No 60/60 is expected,
  // as 60 is not a multiple of 25.
  std::vector<std::string> progress;
  for (const test_support::SeenSnapshot& each : run.seen())
    if (each.snapshot.status && each.snapshot.status->starts_with("Finding") &&
        (progress.empty() || progress.back() != *each.snapshot.status))
      progress.push_back(*each.snapshot.status);
  EXPECT_THAT(progress, ElementsAre("Finding MEXC listing dates: 25/60",
                                    "Finding MEXC listing dates: 50/60"));
  // Answers counted as sent when their delay is over: never more than five unanswered.
  std::ranges::sort(edges, [](const auto& a, const auto& b) {
    // At equal times an answer sorts before an arrival, so a look-up that starts just as another
    // ends does not count as overlapping it.
    return a.first != b.first ? a.first < b.first : !a.second && b.second;
  });
  int open = 0;
  int most = 0;
  // Walks through time adding 1 per arrival and taking 1 off per answer. Two arrivals, an answer
  // and an arrival give 1, 2, 1, 2, so the highest value is 2.
  for (const auto& [at, arrives] : edges) most = std::max(most, open += arrives ? 1 : -1);
  EXPECT_LE(most, 5);
  // The lower limit shows that look-ups really overlap; asking one by one would also satisfy the
  // upper one.
  EXPECT_GE(most, 2);
  EXPECT_EQ(candle_symbols().size(), 60u);
  EXPECT_EQ(load_listing_dates(dir_ / "data" / "mexc_listing_dates.json").size(), 60u);
}

// When each request to the path arrived.
class Arrivals final {
 public:
  // How many requests came before this one.
  std::size_t record() {
    // Adding and counting happen under one lock, so two requests at the same moment get different
    // numbers. The first request gets 0.
    std::lock_guard lock(mutex_);
    times_.push_back(std::chrono::steady_clock::now());
    return times_.size() - 1;
  }
  // Returns a copy, so the test can read it while the handler goes on recording.
  std::vector<std::chrono::steady_clock::time_point> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// The first cycle takes 600 ms, longer than the 400 ms fetch period: the tick that fell due
// meanwhile starts the second cycle as soon as the first ends, and the third follows one whole
// period after that (not on the first schedule's grid).
TEST_F(ScannerTaskTest, ALateFetchTickIsServedOnceAndDelaysTheNext) {
  serve_world(World{});
  Arrivals spot;
  const std::string body = World{}.binance_spot;
  fake_.on("GET", "/api/v3/ticker/price", [&spot, body](const FakeRequest&) {
    FakeResponse response = FakeResponse::json(body);
    // Only the first request is held back, which makes the first cycle long and leaves the later
    // ones quick.
    return spot.record() == 0 ? std::move(response).after(600ms) : response;
  });
  ScannerSetup timed = setup();
  timed.fetch_period = 400ms;
  test_support::ScannerRun run(std::move(timed));
  bool accepted = false;
  // The condition ignores the snapshot and just waits for the third arrival, as two gaps are
  // needed.
  run.wait_snapshot([&](const ScanSnapshot&) { return spot.times().size() >= 3; }, &accepted);
  ASSERT_TRUE(accepted);
  const auto times = spot.times();
  // A second cycle started on the 400 ms tick itself, while the first was still running, would
  // fail here. The limits leave 10 ms for timing error.
  EXPECT_GE(times[1] - times[0], 590ms);
  // With the second cycle starting at 0.6 s, the third is due at 1.0 s. Keeping to the first
  // schedule would start it at 0.8 s, a gap of just 200 ms.
  EXPECT_GE(times[2] - times[1], 390ms);
}

// The first cycle takes 1 s; the 400 ms rescore ticks due meanwhile are not served during it,
// then once at its end, and the next one falls on the 400 ms grid from the start (1.2 s), not
// a whole period after the late one (1.4 s) nor at once (a burst). The grid point is counted
// from the late tick, so that a loaded machine that ends the cycle after 1.2 s still passes.
TEST_F(ScannerTaskTest, ALateRescoreTickIsServedOnceAndTheNextKeepsTheGrid) {
  serve_world(World{});
  // Holding back this one source is enough to stretch the cycle, since scoring needs the Binance
  // spot list. The fetch period stays at an hour, so no second cycle disturbs the count of
  // versions.
  serve("/api/v3/ticker/price", {FakeResponse::json(World{}.binance_spot).after(1000ms)});
  ScannerSetup timed = setup();
  timed.rescore_period = 400ms;
  test_support::ScannerRun run(std::move(timed));
  // Version 5 lies one beyond the last version examined, so the searches below are sure to find a
  // match.
  ASSERT_TRUE(run.wait_version(5));
  const std::vector<test_support::SeenSnapshot> seen = run.seen();
  // Version 1 is the scanning text at the start, 2 the cycle's pass, 3 the late rescore.
  const auto first_seen = [&](std::uint64_t version) {
    // The comparison is "at least" because a version may be replaced before it is seen; the next
    // one seen then stands for it.
    return std::ranges::find_if(seen, [&](const auto& s) { return s.version >= version; })->at;
  };
  const auto start = first_seen(1);
  // A rescore served during the cycle would have published version 2 at about 0.4 s.
  EXPECT_GE(first_seen(2) - start, 950ms);
  // The next grid point is 200 ms after a cycle that ends at 1.0 s, so a gap below 150 ms shows
  // that the late tick was served at once.
  EXPECT_LT(first_seen(3) - first_seen(2), 150ms);
  // The grid point after the late tick: 1.2 s, or a later one when a busy machine ends the
  // cycle later than that.
  const auto grid = ((first_seen(3) - start) / 400ms + 1) * 400ms;
  // The division drops the fraction: a late tick at 1.0 s gives 2, plus 1 is 3, so the grid point
  // is 1.2 s. The limits then run from 1.15 s to 1.35 s, which rules out both a burst at 1.0 s and
  // a full period's delay to 1.4 s.
  EXPECT_GE(first_seen(4) - start, grid - 50ms);
  EXPECT_LT(first_seen(4) - start, grid + 150ms);
}

}  // namespace
}  // namespace kelvaro::scanner
