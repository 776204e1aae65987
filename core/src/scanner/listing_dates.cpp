/*
 * Dates MEXC listings from daily candles and keeps the results in a table with a JSON file behind
 * it. The work runs in a loop: missing_listing_dates names the markets without an entry,
 * candle_request asks for one market's candles, and read_candle_reply turns the answer into a
 * time, nothing or an error. The functions share no state; table and parser belong to the caller,
 * who enters the results. An entry holding nothing counts as dated, so an old market is not looked
 * up again.
 */
#include "scanner/listing_dates.hpp"

#include <simdjson.h>

#include <utility>

#include "platform/files/files.hpp"
#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "platform/json/first.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"
#include "scanner/listing_candidates.hpp"

namespace kelvaro::scanner {
namespace {

using platform::Result;

// Each candle a list; only the first value of each is kept, and of those only the first read.
using CandleList = std::vector<platform::json::FirstOf<simdjson::dom::element>>;

// Tells three outcomes apart: an error, nothing for a full window, or a time. With 59 candles the
// first one dates the listing; with 60 the market may be older than the window shows, so no date
// is given. The first candle is checked before the count, so a malformed one fails even in a full
// window.
Result<std::optional<std::int64_t>> date_from_candles(const CandleList& candles) {
  if (candles.empty()) return platform::fail("no candles");
  const std::optional<simdjson::dom::element>& first_open = candles.front().first;
  if (!first_open) return platform::fail("the first candle is empty");
  if (first_open->type() != simdjson::dom::element_type::INT64)
    return platform::fail("the first opening time is not a whole number of milliseconds");
  if (candles.size() >= static_cast<std::size_t>(kCandleLimit)) return std::nullopt;
  // The type test above makes the unchecked access valid. Milliseconds become seconds:
  // 1,700,000,000,000 gives 1,700,000,000.
  return first_open->get_int64().value_unsafe() / 1000;
}

}  // namespace

ListingDateTable load_listing_dates(const std::filesystem::path& file) {
  Result<std::string> text = platform::files::read_file(file);
  // A file that cannot be read or parsed ends as an empty table without a log line, so all markets
  // that qualify are then looked up afresh.
  if (!text) return {};
  platform::json::JsonParser parser;
  Result<ListingDateTable> table = platform::json::read_json<ListingDateTable>(parser, *text);
  if (!table) return {};
  return std::move(*table);
}

std::string listing_dates_json(const ListingDateTable& table) {
  return platform::json::write_compact(platform::json::to_json_value(table));
}

void save_listing_dates(const std::filesystem::path& file, const ListingDateTable& table) {
  Result<void> saved = platform::files::create_dirs(file.parent_path());
  // Runs only once the folder exists; otherwise the folder's error stays in saved, and the one
  // warning below serves both steps.
  if (saved) saved = platform::files::write_file_atomic(file, listing_dates_json(table));
  if (!saved)
    platform::log::log_warn("kelvaro_core::scanner",
                            "scanner: could not save MEXC listing dates: {}", saved.error().full());
}

std::vector<std::string> missing_listing_dates(const sources::MexcSymbolList& symbols,
                                               const TextSet& binance_spot,
                                               const ListingDateTable& dates) {
  std::vector<std::string> missing;
  for (const sources::MexcSymbol& market : symbols) {
    // The table is asked for the key, not for a date: a symbol stored with null is skipped too.
    if (binance_spot.contains(market.baseAsset) || mexc_symbol_excluded(market) ||
        dates.contains(market.symbol))
      continue;
    missing.push_back(market.symbol);
  }
  return missing;
}

// The limit sent must be the one date_from_candles compares with. Were only 50 candles requested,
// a full answer would stay below 60 and an old market would get a false listing date.
platform::http::HttpRequest candle_request(std::string_view mexc_rest, std::string_view symbol) {
  return platform::http::HttpRequest::get(std::string(mexc_rest) + "/api/v3/klines")
      .query_pair("symbol", std::string(symbol))
      .query_pair("interval", "1d")
      .query_pair("limit", std::to_string(kCandleLimit));
}

Result<std::optional<std::int64_t>> read_candle_reply(platform::json::JsonParser& parser,
                                                      Result<platform::http::HttpResponse> reply) {
  // A reply that already failed skips the status check, so the next line passes on either kind of
  // error unchanged.
  if (reply) reply = platform::http::check_status(std::move(*reply));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return platform::http::decode_body(*reply, [&](std::string_view body) {
    // The elements in the list refer to the parser's document, so the date is taken from them
    // before the parser reads another body.
    Result<CandleList> candles = platform::json::read_json<CandleList>(parser, body);
    // Spelled out as a Result because both returns of the lambda must have the same type.
    if (!candles) return Result<std::optional<std::int64_t>>(std::unexpected(candles.error()));
    return date_from_candles(*candles);
  });
}

}  // namespace kelvaro::scanner
