/*
 * Feeds JSON replies, written out in the tests, through the Gate sources for pairs, tickers and
 * currencies, and checks what each makes of them. table_of takes a source constant and a reply
 * text and hands back the parsed table. Most tests compare that table whole, so an entry too many
 * fails just like a wrong field. Between them they fix which entries a source keeps, what key it
 * files them under, and what becomes of missing, null or repeated data. The last test needs no
 * reply: it checks the addresses and labels.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scanner/sources/gate.hpp"
#include "support/scanner/source_reading.hpp"

// Replies shaped like Gate's REST API v4 (spot currency pairs, tickers, currencies), cut down
// to a few entries.
namespace kelvaro::scanner::sources {
namespace {

using test_support::table_of;

// The quote must equal "USDT" to the letter: "usdt" and "USDT " with its trailing space are
// dropped along with the BTC pair. The kept fields are not judged further, so a buy_start of -5
// comes through unchanged, and an empty base_name stays a present, empty string.
TEST(GatePairs, KeepsThePairsQuotedInUsdtInReplyOrder) {
  const GatePairList pairs = table_of(kGatePairs, R"([
    {"id": "NEW_USDT", "base": "NEW", "base_name": "New Token", "quote": "USDT",
     "quote_name": "Tether", "fee": "0.2", "min_base_amount": "0.01", "amount_precision": 2,
     "precision": 6, "trade_status": "tradable", "sell_start": 1765000000,
     "buy_start": 1765000000, "delisting_time": 0, "type": "normal", "st_tag": false},
    {"id": "ETH_BTC", "base": "ETH", "base_name": "Ethereum", "quote": "BTC",
     "buy_start": 1516378650},
    {"id": "LOW_usdt", "base": "LOW", "base_name": "Lower", "quote": "usdt", "buy_start": 0},
    {"id": "BLANK_USDT", "base": "BLANK", "base_name": "Blank", "quote": "USDT ",
     "buy_start": 0},
    {"id": "OLD_USDT", "base": "OLD", "base_name": "", "quote": "USDT", "buy_start": -5}
  ])");
  EXPECT_EQ(pairs,
            (GatePairList{
                {.base = "NEW", .base_name = "New Token", .quote = "USDT", .buy_start = 1765000000},
                {.base = "OLD", .base_name = "", .quote = "USDT", .buy_start = -5},
            }));
}

// Gate's SDK model marks base_name optional: a pair without it reads with no name.
TEST(GatePairs, APairWithoutABaseNameReadsWithNoName) {
  // A missing base_name and a null one both read as nullopt. That differs from the empty string in
  // the test above, so code using the name has to handle both forms.
  const GatePairList pairs = table_of(kGatePairs, R"([
    {"id": "ANON_USDT", "base": "ANON", "quote": "USDT", "quote_name": "Tether", "fee": "0.2",
     "min_base_amount": "1", "amount_precision": 0, "precision": 6, "trade_status": "tradable",
     "sell_start": 1765000000, "buy_start": 1765000000, "delisting_time": 0, "type": "normal"},
    {"id": "NULL_USDT", "base": "NULL", "base_name": null, "quote": "USDT", "buy_start": 7},
    {"id": "NAMED_USDT", "base": "NAMED", "base_name": "Named", "quote": "USDT", "buy_start": 8}
  ])");
  EXPECT_EQ(
      pairs,
      (GatePairList{
          {.base = "ANON", .base_name = std::nullopt, .quote = "USDT", .buy_start = 1765000000},
          {.base = "NULL", .base_name = std::nullopt, .quote = "USDT", .buy_start = 7},
          {.base = "NAMED", .base_name = "Named", .quote = "USDT", .buy_start = 8},
      }));
}

// A reply without entries is a valid reading with nothing in it, not a failure.
TEST(GatePairs, AnEmptyReplyGivesAnEmptyList) {
  EXPECT_TRUE(table_of(kGatePairs, "[]").empty());
}

// The key is what stands before "_USDT". ABC_USDT gives "ABC" and a bare "_USDT" gives the empty
// key, while ABCUSDT lacks the underscore and is left out, as is the USDC pair.
TEST(GateTickers, FileTheUsdtPairsUnderTheirBase) {
  // The prices arrive as strings. A null, an empty text, "1,5" and "inf" each leave their field
  // unset without costing NOVOL its entry. A repeated pair replaces the earlier record whole
  // instead of merging with it: DUP ends with volume 5 and loses the bid of 1 that its first entry
  // had.
  const TickerTable table = table_of(kGateTickers, R"([
    {"currency_pair": "ABC_USDT", "last": "0.0123", "lowest_ask": "0.0124",
     "highest_bid": "0.0122", "change_percentage": "-8.91", "base_volume": "656614.08",
     "quote_volume": "8076.3", "high_24h": "0.014", "low_24h": "0.011"},
    {"currency_pair": "ABC_USDC", "quote_volume": "1", "highest_bid": "9", "lowest_ask": "9"},
    {"currency_pair": "ABCUSDT", "quote_volume": "2"},
    {"currency_pair": "_USDT", "quote_volume": "3"},
    {"currency_pair": "DUP_USDT", "quote_volume": "4", "highest_bid": "1"},
    {"currency_pair": "DUP_USDT", "quote_volume": "5"},
    {"currency_pair": "NOVOL_USDT", "quote_volume": null, "change_percentage": "1,5",
     "highest_bid": "", "lowest_ask": "inf"}
  ])");
  EXPECT_EQ(table, (TickerTable{
                       {"ABC", {.volume = 8076.3, .change = -8.91, .bid = 0.0122, .ask = 0.0124}},
                       {"", {.volume = 3.0}},
                       {"DUP", {.volume = 5.0}},
                       {"NOVOL", {}},
                   }));
}

// A member no record names may hold an integer beyond 64 bits without voiding the reply.
TEST(GateTickers, AnIntegerBeyondSixtyFourBitsInAnotherMemberLeavesTheReplyReadable) {
  // 23456780000000000000 is above the largest unsigned 64-bit value, 18446744073709551615, and
  // -99999999999999999999 is below the smallest signed one. A parser that converted each number it
  // met would reject the whole reply here and leave the scanner with no tickers at all.
  const TickerTable table = table_of(kGateTickers, R"([
    {"currency_pair": "ABC_USDT", "last": "0.0123", "lowest_ask": "0.0124",
     "highest_bid": "0.0122", "change_percentage": "-8.91", "base_volume": "656614.08",
     "quote_volume": "8076.3", "high_24h": "0.014", "low_24h": "0.011",
     "etf_net_value": "", "etf_pre_net_value": null, "etf_pre_timestamp": 23456780000000000000,
     "etf_leverage": null},
    {"currency_pair": "XYZ_USDT", "quote_volume": "12", "total_supply": -99999999999999999999}
  ])");
  EXPECT_EQ(table, (TickerTable{
                       {"ABC", {.volume = 8076.3, .change = -8.91, .bid = 0.0122, .ask = 0.0124}},
                       {"XYZ", {.volume = 12.0}},
                   }));
}

// Symbols are compared by case, so "new" and "NEW" are two currencies. Of two NEW entries the
// later one stands, which turns the cap of 2500000 into 3500000.
TEST(GateCurrencies, IndexTheCurrenciesBySymbol) {
  // The market cap stays text at this stage, and a null one is left unset. Members the record has
  // no field for, such as the nested chains, are passed over.
  const GateCurrencyTable table = table_of(kGateCurrencies, R"([
    {"currency": "GT", "name": "GateToken", "delisted": false, "withdraw_disabled": false,
     "deposit_disabled": false, "trade_disabled": false, "fixed_rate": "", "chain": "GT",
     "chains": [{"name": "GT", "addr": "", "withdraw_disabled": false}],
     "market_cap": "1200000000", "category": ["Exchange Token"]},
    {"currency": "new", "market_cap": null},
    {"currency": "NEW", "market_cap": "2500000", "category": []},
    {"currency": "NEW", "market_cap": "3500000"}
  ])");
  EXPECT_EQ(
      table,
      (GateCurrencyTable{
          {"GT", {.currency = "GT", .market_cap = "1200000000", .category = {"Exchange Token"}}},
          {"new", {.currency = "new"}},
          {"NEW", {.currency = "NEW", .market_cap = "3500000"}},
      }));
}

// Each address is the configured base followed by the source's own path. The "/api/v4" part
// belongs to the base, so a replacement base has to bring it along.
TEST(GateSources, RequestTheirPathsOnTheGateHost) {
  platform::Endpoints endpoints;
  endpoints.gate_rest = "http://127.0.0.1:8080/api/v4";
  EXPECT_EQ(kGatePairs.address(endpoints), "http://127.0.0.1:8080/api/v4/spot/currency_pairs");
  EXPECT_EQ(kGateTickers.address(endpoints), "http://127.0.0.1:8080/api/v4/spot/tickers");
  EXPECT_EQ(kGateCurrencies.address(endpoints), "http://127.0.0.1:8080/api/v4/spot/currencies");
  // Default endpoints already carry the public host, so the sources work without any
  // configuration.
  EXPECT_EQ(kGatePairs.address(platform::Endpoints{}),
            "https://api.gateio.ws/api/v4/spot/currency_pairs");
  EXPECT_EQ(kGatePairs.label, "Gate pairs");
  EXPECT_EQ(kGateTickers.label, "Gate tickers");
  EXPECT_EQ(kGateCurrencies.label, "Gate currencies");
}

}  // namespace
}  // namespace kelvaro::scanner::sources
