#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scanner/listing_candidates.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/scanner_state.hpp"
#include "scanner/ticker_entry.hpp"

// The scored rows of the candidates listed in the last 30 days or opening later.
namespace kelvaro::scanner {

// A row is made for a listing at most this long before the scan time, or after it.
inline constexpr std::int64_t kListingWindowSeconds = 30 * 86'400;
inline constexpr std::int64_t kListingWindowDays = 30;

// One exchange's ticker for a token it quotes.
struct ExchangeQuote {
  ScanExchange exchange;
  TickerEntry ticker;
};

// The bases that Gate's USDT pairs and MEXC's USDT markets name, gathered once per pass.
struct ListedBases {
  std::unordered_set<std::string_view> gate;
  std::unordered_set<std::string_view> mexc;
};
ListedBases listed_bases(const Scanner& scanner);

// (ask − bid) ÷ the mid × 10,000, only when 0 < bid <= ask.
std::optional<double> spread_bps(std::optional<double> bid, std::optional<double> ask);

// Each quoting exchange's volume and spread, in the order given.
std::vector<ScanVenue> venue_spreads(const std::vector<ExchangeQuote>& quotes);

// "Bybit" and "OKX" for the entries of those exchanges, in list order.
std::vector<std::string_view> listing_venue_names(const std::vector<ScanVenue>& exchanges);

// "5 min ago", "3 h ago", "in 2 d": the age in whole minutes (at least 1), hours from one hour
// on, days from two days on.
std::string age_text(std::int64_t age);

// The row of one candidate, or nothing when it has no listing time, is marked old, was listed
// more than 30 days before `now`, or lies so far from `now` that the age cannot be reckoned.
std::optional<ScanRow> build_scan_row(std::int64_t now, const Scanner& scanner,
                                      const ListedBases& listed, std::string_view symbol,
                                      const ListingCandidate& candidate);

// The rows of every candidate that qualifies, in the table's order.
std::vector<ScanRow> build_scan_rows(std::int64_t now, const Scanner& scanner,
                                     const CandidateTable& candidates);

}  // namespace kelvaro::scanner
