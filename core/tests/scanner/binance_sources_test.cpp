/*
 * Checks how Binance's replies turn into the scanner's tables. Symbols are cut down to their base
 * asset, price lists become sets of those bases, and the Alpha list becomes a map of tokens keyed
 * by symbol. table_of feeds a literal reply to a source, so the cases need no network, and the
 * last test fixes the address and label of each source.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "scanner/sources/binance.hpp"
#include "support/scanner/source_reading.hpp"

// Replies shaped like Binance's spot and futures price lists and its Alpha token list.
namespace kelvaro::scanner::sources {
namespace {

using test_support::table_of;

// Both functions cut off a final USDT, USDC or FDUSD and give nothing for other endings or when no
// base is left. Only one quote is cut, so FDUSDUSDT gives FDUSD. The futures form also drops a
// leading 1000, 10000, 1000000 or 1M, but not 100. For 1000USDT that leaves an empty base, which
// is still a value and differs from nothing.
TEST(BinanceSymbolBase, TakesTheBaseBeforeTheQuote) {
  const struct {
    std::string_view symbol;
    std::optional<std::string_view> spot;
    std::optional<std::string_view> futures;
  } cases[] = {
      {"BTCFDUSD", "BTC", "BTC"},
      {"BTCUSDT", "BTC", "BTC"},
      {"BTCUSDC", "BTC", "BTC"},
      {"ETHBTC", std::nullopt, std::nullopt},
      {"USDT", std::nullopt, std::nullopt},
      {"FDUSD", std::nullopt, std::nullopt},
      {"FDUSDUSDT", "FDUSD", "FDUSD"},
      {"1000SATSUSDT", "1000SATS", "SATS"},
      {"1000PEPEUSDT", "1000PEPE", "PEPE"},
      {"1000000MOGUSDT", "1000000MOG", "MOG"},
      {"10000SATSUSDT", "10000SATS", "SATS"},
      {"1MBABYDOGEUSDT", "1MBABYDOGE", "BABYDOGE"},
      {"100PEPEUSDT", "100PEPE", "100PEPE"},
      {"1000USDT", "1000", ""},
      {"BTCUSDT_250627", std::nullopt, std::nullopt},
      {"btcusdt", std::nullopt, std::nullopt},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(symbol_base(one.symbol), one.spot) << one.symbol;
    EXPECT_EQ(futures_symbol_base(one.symbol), one.futures) << one.symbol;
  }
}

constexpr std::string_view kPrices = R"([
  {"symbol": "BTCUSDT", "price": "97000.10"},
  {"symbol": "BTCFDUSD", "price": "97001.00"},
  {"symbol": "1000PEPEUSDT", "price": "0.0201"},
  {"symbol": "ETHBTC", "price": "0.036"},
  {"symbol": "BTCUSDT_250627", "price": "98000"}
])";

// The futures list of /fapi/v2/ticker/price: the same rows, each with its time.
constexpr std::string_view kFuturesPrices = R"([
  {"symbol": "BTCUSDT", "price": "97000.10", "time": 1765432101234},
  {"symbol": "1000PEPEUSDT", "price": "0.0201", "time": 1765432101001},
  {"symbol": "ETHBTC", "price": "0.036", "time": 1765432100999},
  {"symbol": "BTCUSDT_250627", "price": "98000", "time": 1765432100000}
])";

// BTCUSDT and BTCFDUSD share one entry because the result is a set, while ETHBTC and the dated
// contract drop out. The extra time field of the futures list changes nothing.
TEST(BinancePrices, GiveTheSpotAndFuturesBaseSets) {
  EXPECT_EQ(table_of(kBinanceSpot, kPrices), (TextSet{"BTC", "1000PEPE"}));
  EXPECT_EQ(table_of(kBinanceFutures, kPrices), (TextSet{"BTC", "PEPE"}));
  EXPECT_EQ(table_of(kBinanceFutures, kFuturesPrices), (TextSet{"BTC", "PEPE"}));
  EXPECT_TRUE(table_of(kBinanceSpot, "[]").empty());
}

// Upper-casing follows Unicode, so "straße" is filed under STRASSE while the token keeps its own
// spelling. "pepe" and "PEPE" share a key, and the later entry replaces the earlier one whole: the
// first one's market cap of 12000000 is not carried over. A null market cap reads like a missing
// one, and the holders stay text, plus sign included.
TEST(BinanceAlpha, FilesTheTokensUnderTheUpperCaseOfTheirSymbol) {
  const AlphaTokenTable table = table_of(kBinanceAlpha, R"({
    "code": "000000", "message": null, "messageDetail": null, "success": true,
    "data": [
      {"tokenId": "A1", "chainId": "56", "chainName": "BSC", "contractAddress": "0xabc",
       "name": "Pepe One", "symbol": "pepe", "price": "0.01", "percentChange24h": "1.2",
       "volume24h": "100", "marketCap": "12000000", "holders": "15000", "listingCime": 1,
       "hotTag": false, "canTransfer": true},
      {"name": "Straße", "symbol": "straße", "marketCap": null},
      {"name": "Pepe Two", "symbol": "PEPE", "holders": "+10000"}
    ]})");
  EXPECT_EQ(table, (AlphaTokenTable{
                       {"PEPE", {.symbol = "PEPE", .name = "Pepe Two", .holders = "+10000"}},
                       {"STRASSE", {.symbol = "straße", .name = "Straße"}},
                   }));
}

TEST(BinanceSources, RequestTheirPathsOnTheirHosts) {
  // Left at its defaults, which name a different host for each of the three sources.
  const platform::Endpoints endpoints;
  EXPECT_EQ(kBinanceSpot.address(endpoints), "https://api.binance.com/api/v3/ticker/price");
  EXPECT_EQ(kBinanceFutures.address(endpoints), "https://fapi.binance.com/fapi/v2/ticker/price");
  EXPECT_EQ(kBinanceAlpha.address(endpoints),
            "https://www.binance.com/bapi/defi/v1/public/wallet-direct/buw/wallet/cex/alpha/all/"
            "token/list");
  EXPECT_EQ(kBinanceSpot.label, "Binance spot");
  EXPECT_EQ(kBinanceFutures.label, "Binance futures");
  EXPECT_EQ(kBinanceAlpha.label, "Binance Alpha");
}

}  // namespace
}  // namespace kelvaro::scanner::sources
