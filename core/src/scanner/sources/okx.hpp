#pragma once

#include <boost/describe/class.hpp>

#include <optional>
#include <string_view>
#include <vector>

#include "scanner/sources/listing_source.hpp"
#include "scanner/ticker_entry.hpp"

// OKX's source (REST API v5): the 24-hour tickers of every spot instrument.
namespace kelvaro::scanner::sources {

// One spot instrument's 24-hour ticker, read straight from the reply into its ticker entry.
struct OkxTicker {
  std::string_view instId;                      // ends with "-USDT" when quoted in USDT
  std::optional<std::string_view> volCcy24h{};  // decimal text, in the quote currency
  std::optional<std::string_view> last{};       // decimal text
  std::optional<std::string_view> open24h{};    // decimal text, the price 24 hours ago
  std::optional<std::string_view> bidPx{};      // decimal text
  std::optional<std::string_view> askPx{};      // decimal text
};
BOOST_DESCRIBE_STRUCT(OkxTicker, (), (instId, volCcy24h, last, open24h, bidPx, askPx))

// Keys beside `data`, such as the API's result code and message, are skipped.
struct OkxResp {
  std::vector<OkxTicker> data;
};
BOOST_DESCRIBE_STRUCT(OkxResp, (), (data))

extern const ListingSource<TickerTable> kOkxTickers;

}  // namespace kelvaro::scanner::sources
