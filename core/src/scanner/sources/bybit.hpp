#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "scanner/sources/listing_source.hpp"
#include "scanner/ticker_entry.hpp"

// Bybit's source (REST API v5): the 24-hour tickers of every spot market.
namespace kelvaro::scanner::sources {

// One spot market's 24-hour ticker, read straight from the reply into its ticker entry.
struct BybitTicker {
  std::string_view symbol;                         // ends with "USDT" when quoted in USDT
  std::optional<std::string_view> turnover24h{};   // decimal text, in the quote currency
  std::optional<std::string_view> price24hPcnt{};  // decimal text, a fraction
  std::optional<std::string_view> bid1Price{};     // decimal text
  std::optional<std::string_view> ask1Price{};     // decimal text
};
BOOST_DESCRIBE_STRUCT(BybitTicker, (), (symbol, turnover24h, price24hPcnt, bid1Price, ask1Price))

struct BybitList {
  std::vector<BybitTicker> list;
};
BOOST_DESCRIBE_STRUCT(BybitList, (), (list))

struct BybitResp {
  BybitList result;
};
BOOST_DESCRIBE_STRUCT(BybitResp, (), (result))

extern const ListingSource<TickerTable> kBybitTickers;

}  // namespace kelvaro::scanner::sources
