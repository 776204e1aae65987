/*
 * Feeds MEXC replies through the sources for symbols and tickers and compares the resulting
 * tables. The symbols sit in a member of an object, while the tickers form a bare array. The
 * symbol source filters for markets open to spot trading in USDT, and the ticker source files
 * entries by base and converts the change to percent. The last test checks the addresses and
 * labels without a reply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/sources/mexc.hpp"
#include "support/scanner/source_reading.hpp"

// Replies shaped like MEXC's spot REST API v3 (exchange information, 24-hour tickers), cut
// down to a few entries.
namespace kelvaro::scanner::sources {
namespace {

using test_support::table_of;

// This is the smallest record that passes the symbol filter. Name and plates stay unset, so it is
// also the expected reading of BAREUSDT, where both are null.
MexcSymbol usdt_market(std::string base) {
  return {.symbol = base + "USDT",
          .status = "1",
          .baseAsset = base,
          .quoteAsset = "USDT",
          .isSpotTradingAllowed = true};
}

TEST(MexcSymbols, KeepTheTradingUsdtMarketsInReplyOrder) {
  // Each rejected entry breaks a single condition, so a lost check shows up by symbol. NOFLAG
  // lacks the trading flag, which counts as not allowed; HALT has status "2"; LOW has its quote in
  // lower case; ETHBTC is quoted in BTC; OFF has the flag set to false.
  const MexcSymbolList symbols = table_of(kMexcSymbols, R"({
    "timezone": "CST", "serverTime": 1765000000000, "rateLimits": [], "exchangeFilters": [],
    "symbols": [
      {"symbol": "NEWUSDT", "status": "1", "baseAsset": "NEW", "baseAssetPrecision": 2,
       "quoteAsset": "USDT", "quotePrecision": 4, "orderTypes": ["LIMIT", "MARKET"],
       "isSpotTradingAllowed": true, "isMarginTradingAllowed": false,
       "permissions": ["SPOT"], "filters": [{"filterType": "PERCENT_PRICE_BY_SIDE"}],
       "fullName": "New Token", "conceptPlates": ["Meme", "Tokenized Stocks"]},
      {"symbol": "NOFLAGUSDT", "status": "1", "baseAsset": "NOFLAG", "quoteAsset": "USDT"},
      {"symbol": "HALTUSDT", "status": "2", "baseAsset": "HALT", "quoteAsset": "USDT",
       "isSpotTradingAllowed": true},
      {"symbol": "LOWusdt", "status": "1", "baseAsset": "LOW", "quoteAsset": "usdt",
       "isSpotTradingAllowed": true},
      {"symbol": "ETHBTC", "status": "1", "baseAsset": "ETH", "quoteAsset": "BTC",
       "isSpotTradingAllowed": true},
      {"symbol": "OFFUSDT", "status": "1", "baseAsset": "OFF", "quoteAsset": "USDT",
       "isSpotTradingAllowed": false},
      {"symbol": "BAREUSDT", "status": "1", "baseAsset": "BARE", "quoteAsset": "USDT",
       "isSpotTradingAllowed": true, "fullName": null, "conceptPlates": null}
    ]})");
  MexcSymbol listed = usdt_market("NEW");
  listed.fullName = "New Token";
  // The "Tokenized Stocks" plate survives the reading. Leaving such markets out is the job of
  // mexc_symbol_excluded, which needs the plates to decide.
  listed.conceptPlates = {{"Meme", "Tokenized Stocks"}};
  EXPECT_EQ(symbols, (MexcSymbolList{listed, usdt_market("BARE")}));
}

TEST(MexcSymbols, AnEmptySymbolListGivesAnEmptyList) {
  EXPECT_TRUE(table_of(kMexcSymbols, R"({"symbols": []})").empty());
}

// The change arrives as a fraction, so "-0.5" becomes -50. Gate already sends percent, and without
// the conversion the two could not share one threshold.
TEST(MexcTickers, FileTheUsdtMarketsUnderTheirBaseWithTheChangeInPercent) {
  // The base is what remains once "USDT" is cut from the end, so the symbol "USDT" itself gives an
  // empty key. DUP's second entry replaces the first whole, bid included. NOBID has no volume but
  // stays in the table with what it has. The expected change is written as 0.0512 * 100 so that it
  // rounds as the product does in the exact comparison.
  const TickerTable table = table_of(kMexcTickers, R"([
    {"symbol": "ABCUSDT", "priceChange": "0.0003", "priceChangePercent": "0.0512",
     "prevClosePrice": "0.0059", "lastPrice": "0.0062", "bidPrice": "0.0061", "bidQty": "10",
     "askPrice": "0.0062", "askQty": "12", "openPrice": "0.0059", "highPrice": "0.0065",
     "lowPrice": "0.0058", "volume": "1000000", "quoteVolume": "6100.5", "openTime": 1,
     "closeTime": 2, "count": null},
    {"symbol": "ABCUSDC", "quoteVolume": "1"},
    {"symbol": "ABC_USDT", "quoteVolume": "2"},
    {"symbol": "USDT", "quoteVolume": "3"},
    {"symbol": "DUPUSDT", "quoteVolume": "4", "bidPrice": "1"},
    {"symbol": "DUPUSDT", "quoteVolume": "5"},
    {"symbol": "NOBIDUSDT", "bidPrice": null, "askPrice": "2", "priceChangePercent": "-0.5"}
  ])");
  // ABC_USDT ends in USDT too, so it is filed under "ABC_", apart from ABC.
  EXPECT_EQ(table,
            (TickerTable{
                {"ABC", {.volume = 6100.5, .change = 0.0512 * 100, .bid = 0.0061, .ask = 0.0062}},
                {"ABC_", {.volume = 2.0}},
                {"", {.volume = 3.0}},
                {"DUP", {.volume = 5.0}},
                {"NOBID", {.change = -50.0, .ask = 2.0}},
            }));
}

// The configured base is the bare host here, and the source adds "/api/v3" itself. The Gate base,
// by contrast, already includes its version.
TEST(MexcSources, RequestTheirPathsOnTheMexcHost) {
  platform::Endpoints endpoints;
  endpoints.mexc_rest = "http://127.0.0.1:8081";
  EXPECT_EQ(kMexcSymbols.address(endpoints), "http://127.0.0.1:8081/api/v3/exchangeInfo");
  EXPECT_EQ(kMexcTickers.address(endpoints), "http://127.0.0.1:8081/api/v3/ticker/24hr");
  EXPECT_EQ(kMexcSymbols.label, "MEXC symbols");
  EXPECT_EQ(kMexcTickers.label, "MEXC tickers");
}

}  // namespace
}  // namespace kelvaro::scanner::sources
