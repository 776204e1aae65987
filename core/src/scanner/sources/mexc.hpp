#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/sources/listing_source.hpp"
#include "scanner/ticker_entry.hpp"

// MEXC's two sources (spot REST API v3): the exchange information with every spot market, and
// the 24-hour tickers.
namespace kelvaro::scanner::sources {

// One spot market.
struct MexcSymbol {
  std::string symbol;  // base and quote run together; listing dates are filed under it
  std::string status;  // only "1" is kept
  std::string baseAsset;
  std::string quoteAsset;
  std::optional<std::string> fullName{};
  bool isSpotTradingAllowed = false;  // false when the key is missing; null is refused
  std::optional<std::vector<std::string>> conceptPlates{};  // sector labels
  static constexpr std::array json_default_if_missing{std::string_view("isSpotTradingAllowed")};
  bool operator==(const MexcSymbol&) const = default;
};
BOOST_DESCRIBE_STRUCT(MexcSymbol, (),
                      (symbol, status, baseAsset, quoteAsset, fullName, isSpotTradingAllowed,
                       conceptPlates))

struct MexcInfo {
  std::vector<MexcSymbol> symbols;
};
BOOST_DESCRIBE_STRUCT(MexcInfo, (), (symbols))

// One market's 24-hour ticker, read straight from the reply into its ticker entry.
struct MexcTicker {
  std::string_view symbol;                               // ends with "USDT" when quoted in USDT
  std::optional<std::string_view> quoteVolume{};         // decimal text
  std::optional<std::string_view> priceChangePercent{};  // decimal text, a fraction
  std::optional<std::string_view> bidPrice{};            // decimal text
  std::optional<std::string_view> askPrice{};            // decimal text
};
BOOST_DESCRIBE_STRUCT(MexcTicker, (), (symbol, quoteVolume, priceChangePercent, bidPrice, askPrice))

// The markets quoted in USDT that allow spot trading, in reply order.
using MexcSymbolList = std::vector<MexcSymbol>;

// Keeps, in order, the markets quoted in exactly "USDT", with status exactly "1", that allow
// spot trading; the others are dropped.
MexcSymbolList keep_mexc_usdt_symbols(MexcSymbolList&& symbols);

extern const ListingSource<MexcSymbolList> kMexcSymbols;
extern const ListingSource<TickerTable> kMexcTickers;

}  // namespace kelvaro::scanner::sources
