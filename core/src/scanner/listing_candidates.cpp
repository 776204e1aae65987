/*
 * Builds one table of candidates, keyed by base symbol, from two market lists held by the scanner.
 * Each pass filters its markets first and touches the table only for those that remain, so a
 * skipped market leaves no entry. A base found in both lists shares one entry, which keeps the
 * earlier time and the name from the first pass.
 */
#include "scanner/listing_candidates.hpp"

#include <algorithm>

namespace kelvaro::scanner {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Matches anywhere in the name, so "Belong" counts too.
bool names_long_or_short(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return lower.empty() || lower.find("long") != std::string::npos ||
         lower.find("short") != std::string::npos;
}

void take_earlier(std::optional<std::int64_t>& listed_at, std::int64_t time) {
  listed_at = listed_at ? std::min(*listed_at, time) : time;
}

// The name is used only when the entry is created; a later one is ignored, even if the stored name
// is empty.
ListingCandidate& candidate_of(CandidateTable& table, std::string_view base,
                               std::string_view name) {
  auto found = table.find(base);
  if (found == table.end())
    found = table.emplace(std::string(base), ListingCandidate{.name = std::string(name)}).first;
  return found->second;
}

// A base with no currency entry counts as having no category, so its pair stays in.
bool has_category(const Scanner& scanner, std::string_view base) {
  const auto currency = scanner.tables.gate_currencies.find(base);
  return currency != scanner.tables.gate_currencies.end() && !currency->second.category.empty();
}

void add_gate_pairs(const Scanner& scanner, CandidateTable& table) {
  for (const sources::GatePair& pair : scanner.tables.gate_pairs) {
    if (scanner.tables.binance_spot.contains(pair.base)) continue;
    const std::string_view name = pair.base_name ? std::string_view(*pair.base_name) : "";
    if (is_leveraged_token(pair.base, name)) continue;
    if (has_category(scanner, pair.base)) continue;
    take_earlier(candidate_of(table, pair.base, name).listed_at, pair.buy_start);
  }
}

void add_mexc_symbols(const Scanner& scanner, CandidateTable& table) {
  for (const sources::MexcSymbol& market : scanner.tables.mexc_symbols) {
    if (scanner.tables.binance_spot.contains(market.baseAsset)) continue;
    if (mexc_symbol_excluded(market)) continue;
    const auto dated = scanner.listing_dates.find(market.symbol);
    // No entry at all skips the market, while an entry without a time marks the candidate old
    // below.
    if (dated == scanner.listing_dates.end()) continue;
    ListingCandidate& candidate =
        candidate_of(table, market.baseAsset, market.fullName.value_or(""));
    if (dated->second) {
      take_earlier(candidate.listed_at, *dated->second);
    } else {
      // A time already taken from Gate stays in listed_at beside this flag.
      candidate.old = true;
    }
  }
}

}  // namespace

bool is_leveraged_token(std::string_view symbol, std::string_view name) {
  // Keeps size() - 2 below from wrapping around on a shorter symbol.
  if (symbol.size() < 2) return false;
  const char last = symbol.back();
  if (last != 'L' && last != 'S') return false;
  // "BTC3L" passes with '3' before the L; "SOL" stops here because 'O' is no digit.
  if (!is_ascii_digit(symbol[symbol.size() - 2])) return false;
  return names_long_or_short(name);
}

bool mexc_symbol_excluded(const sources::MexcSymbol& entry) {
  if (entry.conceptPlates &&
      std::ranges::find(*entry.conceptPlates, "Tokenized Stocks") != entry.conceptPlates->end())
    return true;
  return is_leveraged_token(entry.baseAsset, entry.fullName.value_or(""));
}

CandidateTable gather_candidates(const Scanner& scanner) {
  CandidateTable table;
  add_gate_pairs(scanner, table);
  add_mexc_symbols(scanner, table);
  return table;
}

}  // namespace kelvaro::scanner
