#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/http/message.hpp"
#include "platform/json/parser.hpp"
#include "scanner/scanner_state.hpp"
#include "scanner/sources/mexc.hpp"

// MEXC's listings dated from their daily candles, kept for good in the listing-date table and
// its cache file: fewer than 60 candles date the listing by the first one's opening time; 60
// mean the market is older than the window and never a new listing.
namespace kelvaro::scanner {

inline constexpr int kCandleLimit = 60;

// The table the cache file holds; empty when it is missing, unreadable or not valid.
ListingDateTable load_listing_dates(const std::filesystem::path& file);

// The cache file's form: one compact object of symbol to Unix seconds, or null.
std::string listing_dates_json(const ListingDateTable& table);

// Writes the cache file in one step, creating its folder; a failure is logged as a warning and
// the table in memory stays for the next attempt.
void save_listing_dates(const std::filesystem::path& file, const ListingDateTable& table);

// The MEXC markets, in list order, still to be dated: not based on a Binance spot symbol, not
// excluded, and without an entry.
std::vector<std::string> missing_listing_dates(const sources::MexcSymbolList& symbols,
                                               const TextSet& binance_spot,
                                               const ListingDateTable& dates);

// The request for one market's daily candles under MEXC's REST base address; the symbol is a
// percent-encoded query value.
platform::http::HttpRequest candle_request(std::string_view mexc_rest, std::string_view symbol);

// One look-up's result: the listing time in Unix seconds, or nothing for a market older than
// the window. An empty candle list fails, like a first opening time that is not a whole number.
platform::Result<std::optional<std::int64_t>> read_candle_reply(
    platform::json::JsonParser& parser, platform::Result<platform::http::HttpResponse> reply);

}  // namespace kelvaro::scanner
