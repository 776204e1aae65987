/*
 * Checks how the spot tickers of Bybit and OKX become one kind of table, keyed by base asset, with
 * volume, change in percent, bid and ask. The two differ in how they mark a USDT market and in how
 * the change is found: Bybit sends it as a fraction, while for OKX it is worked out from the last
 * and opening prices. A field that is missing or unreadable stays unset without dropping its row.
 */
#include <gtest/gtest.h>

#include "scanner/sources/bybit.hpp"
#include "scanner/sources/okx.hpp"
#include "support/scanner/source_reading.hpp"

// Replies shaped like Bybit's v5 and OKX's v5 spot tickers, cut down to a few entries.
namespace kelvaro::scanner::sources {
namespace {

using test_support::table_of;

// A symbol counts when it ends in USDT, and what stands before that is the key, so the bare "USDT"
// is filed under an empty key. Of two rows with the same key the later replaces the earlier whole,
// so DUP has volume 5 and no bid. The expected change is written as 0.0513 * 100 to get the same
// rounding as the reader; -0.5 gives -50.
TEST(BybitTickers, FileTheUsdtMarketsUnderTheirBaseWithTheChangeInPercent) {
  const TickerTable table = table_of(kBybitTickers, R"({
    "retCode": 0, "retMsg": "OK", "time": 1765000000000, "retExtInfo": {},
    "result": {"category": "spot", "nextPageCursor": {"any": [1, 2]}, "list": [
      {"symbol": "ABCUSDT", "bid1Price": "0.0122", "bid1Size": "100", "ask1Price": "0.0124",
       "ask1Size": "80", "lastPrice": "0.0123", "prevPrice24h": "0.0117",
       "price24hPcnt": "0.0513", "highPrice24h": "0.013", "lowPrice24h": "0.011",
       "turnover24h": "41234.5", "volume24h": "3352400", "usdIndexPrice": ""},
      {"symbol": "ABCUSDC", "turnover24h": "1"},
      {"symbol": "ABC-USDT", "turnover24h": "2"},
      {"symbol": "USDT", "turnover24h": "3"},
      {"symbol": "DUPUSDT", "turnover24h": "4", "bid1Price": "1"},
      {"symbol": "DUPUSDT", "turnover24h": "5"},
      {"symbol": "THINUSDT", "bid1Price": "", "ask1Price": "0.5", "price24hPcnt": "-0.5"}
    ]}})");
  // ABC-USDT ends in USDT too, so it is filed under "ABC-", apart from ABC.
  EXPECT_EQ(table,
            (TickerTable{
                {"ABC", {.volume = 41234.5, .change = 0.0513 * 100, .bid = 0.0122, .ask = 0.0124}},
                {"ABC-", {.volume = 2.0}},
                {"", {.volume = 3.0}},
                {"DUP", {.volume = 5.0}},
                {"THIN", {.change = -50.0, .ask = 0.5}},
            }));
}

TEST(BybitTickers, AnEmptyListEmptiesTheTable) {
  EXPECT_TRUE(table_of(kBybitTickers, R"({"result": {"list": []}})").empty());
}

// The suffix is "-USDT" with its dash and in capitals, so ABCUSDT and abc-usdt are left out. For
// ABC the change is (1.5 - 1.0) / 1.0 * 100 = 50. With an opening price of zero, which cannot be
// divided by, or with either price missing or unreadable, the change stays unset. BADLAST
// therefore keeps a row with nothing in it.
TEST(OkxTickers, FileTheUsdtInstrumentsWithTheChangeFromTheOpen) {
  const TickerTable table = table_of(kOkxTickers, R"({
    "code": "0", "msg": "",
    "data": [
      {"instType": "SPOT", "instId": "ABC-USDT", "last": "1.5", "lastSz": "10",
       "askPx": "1.51", "askSz": "5", "bidPx": "1.49", "bidSz": "7", "open24h": "1.0",
       "high24h": "1.6", "low24h": "0.9", "volCcy24h": "150000.5", "vol24h": "100000",
       "ts": "1765000000000", "sodUtc0": "1.1", "sodUtc8": "1.2"},
      {"instId": "ABC-USDC", "volCcy24h": "1"},
      {"instId": "ABCUSDT", "volCcy24h": "2"},
      {"instId": "abc-usdt", "volCcy24h": "3"},
      {"instId": "-USDT", "volCcy24h": "4"},
      {"instId": "DOWN-USDT", "last": "0.5", "open24h": "1.0"},
      {"instId": "ZERO-USDT", "last": "0.5", "open24h": "0", "volCcy24h": "6", "bidPx": "0.4",
       "askPx": "0.6"},
      {"instId": "NOOPEN-USDT", "last": "0.5", "volCcy24h": "7"},
      {"instId": "BADLAST-USDT", "last": "n/a", "open24h": "1.0"},
      {"instId": "DUP-USDT", "volCcy24h": "8", "bidPx": "1"},
      {"instId": "DUP-USDT", "volCcy24h": "9"}
    ]})");
  EXPECT_EQ(table, (TickerTable{
                       {"ABC", {.volume = 150000.5, .change = 50.0, .bid = 1.49, .ask = 1.51}},
                       {"", {.volume = 4.0}},
                       {"DOWN", {.change = -50.0}},
                       {"ZERO", {.volume = 6.0, .bid = 0.4, .ask = 0.6}},
                       {"NOOPEN", {.volume = 7.0}},
                       {"BADLAST", {}},
                       {"DUP", {.volume = 9.0}},
                   }));
}

// Only the data list counts, so a reply with an error code and an empty list reads as an empty
// table, not as a failure.
TEST(OkxTickers, AnEmptyDataListEmptiesTheTableWhateverTheCode) {
  EXPECT_TRUE(table_of(kOkxTickers, R"({"code": "50011", "msg": "busy", "data": []})").empty());
}

TEST(BybitAndOkx, RequestTheirPathsWithTheirQueries) {
  // The query is part of each source's address; it limits the reply to spot markets.
  const platform::Endpoints endpoints;
  EXPECT_EQ(kBybitTickers.address(endpoints),
            "https://api.bybit.com/v5/market/tickers?category=spot");
  EXPECT_EQ(kOkxTickers.address(endpoints),
            "https://www.okx.com/api/v5/market/tickers?instType=SPOT");
  EXPECT_EQ(kBybitTickers.label, "Bybit");
  EXPECT_EQ(kOkxTickers.label, "OKX");
}

}  // namespace
}  // namespace kelvaro::scanner::sources
