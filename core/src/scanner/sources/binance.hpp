#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/sources/listing_source.hpp"
#include "scanner/ticker_entry.hpp"

// Binance's three sources: the spot and futures price lists, read only for the base symbols
// that Binance trades, and the Binance Alpha token list.
namespace kelvaro::scanner::sources {

// One market of a price list; the price beside the symbol is not read.
struct BinancePrice {
  std::string_view symbol;  // base and quote run together
};
BOOST_DESCRIBE_STRUCT(BinancePrice, (), (symbol))

// One Binance Alpha token.
struct AlphaToken {
  std::string symbol;
  std::string name;
  std::optional<std::string> marketCap{};  // USD, a decimal text
  std::optional<std::string> holders{};    // a whole-number text
  bool operator==(const AlphaToken&) const = default;
};
BOOST_DESCRIBE_STRUCT(AlphaToken, (), (symbol, name, marketCap, holders))

struct AlphaList {
  std::vector<AlphaToken> data;
};
BOOST_DESCRIBE_STRUCT(AlphaList, (), (data))

// The Alpha tokens by the Unicode upper case of their symbol.
using AlphaTokenTable = TextMap<AlphaToken>;

// The base of a spot market symbol quoted in FDUSD, USDT or USDC (tried in that order, case
// included); absent for another quote or when nothing is left before the quote.
std::optional<std::string_view> symbol_base(std::string_view symbol);

// The same for a futures symbol, with one multiplier prefix removed from the base:
// 1000000, 10000, 1000 or 1M, the first that matches.
std::optional<std::string_view> futures_symbol_base(std::string_view symbol);

// The bases that the rule gives for the list's symbols.
TextSet collect_base_symbols(const std::vector<BinancePrice>& prices,
                             std::optional<std::string_view> (*base_rule)(std::string_view));

extern const ListingSource<TextSet> kBinanceSpot;
extern const ListingSource<TextSet> kBinanceFutures;
extern const ListingSource<AlphaTokenTable> kBinanceAlpha;

}  // namespace kelvaro::scanner::sources
