#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/sources/listing_source.hpp"
#include "scanner/ticker_entry.hpp"

// Gate's three sources (REST API v4): the spot currency pairs, the 24-hour spot tickers and
// the currencies.
namespace kelvaro::scanner::sources {

// One spot currency pair.
struct GatePair {
  std::string base;                      // as Gate spells it
  std::optional<std::string> base_name;  // display name; Gate may leave it out
  std::string quote;
  std::int64_t buy_start = 0;  // Unix seconds at which buying opens
  bool operator==(const GatePair&) const = default;
};
BOOST_DESCRIBE_STRUCT(GatePair, (), (base, base_name, quote, buy_start))

// One pair's 24-hour ticker, read straight from the reply into its ticker entry.
struct GateTicker {
  std::string_view currency_pair;                       // ends with "_USDT" when quoted in USDT
  std::optional<std::string_view> quote_volume{};       // decimal text
  std::optional<std::string_view> change_percentage{};  // decimal text, percent
  std::optional<std::string_view> highest_bid{};        // decimal text
  std::optional<std::string_view> lowest_ask{};         // decimal text
};
BOOST_DESCRIBE_STRUCT(GateTicker, (),
                      (currency_pair, quote_volume, change_percentage, highest_bid, lowest_ask))

// One currency.
struct GateCurrency {
  std::string currency;
  std::optional<std::string> market_cap{};  // decimal text
  std::vector<std::string> category{};      // empty when the key is missing; null is refused
  static constexpr std::array json_default_if_missing{std::string_view("category")};
  bool operator==(const GateCurrency&) const = default;
};
BOOST_DESCRIBE_STRUCT(GateCurrency, (), (currency, market_cap, category))

// The pairs quoted in USDT, in reply order.
using GatePairList = std::vector<GatePair>;
// The currencies by their symbol as Gate spells it.
using GateCurrencyTable = TextMap<GateCurrency>;

extern const ListingSource<GatePairList> kGatePairs;
extern const ListingSource<TickerTable> kGateTickers;
extern const ListingSource<GateCurrencyTable> kGateCurrencies;

}  // namespace kelvaro::scanner::sources
