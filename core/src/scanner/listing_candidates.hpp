#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/scanner_state.hpp"
#include "scanner/sources/mexc.hpp"
#include "scanner/ticker_entry.hpp"

// The tokens that Gate or MEXC trades against USDT and Binance spot does not list, each with
// the earliest listing time the two give for it.
namespace kelvaro::scanner {

struct ListingCandidate {
  std::optional<std::int64_t> listed_at{};  // Unix seconds, the earliest seen; none yet
  bool old = false;    // MEXC's candles say it is older than their 60-day window
  std::string name{};  // from the exchange that first gave the token; may be empty
  bool operator==(const ListingCandidate&) const = default;
};

// By base symbol, exactly as Gate or MEXC spells it.
using CandidateTable = TextMap<ListingCandidate>;

// A leveraged token such as BTC3L "BTC 3x Long": the symbol ends in a digit and L or S, and
// the name speaks of long or short (ASCII letters in any case), or is empty.
bool is_leveraged_token(std::string_view symbol, std::string_view name);

// A MEXC market that is never a listing: a tokenized stock, or a leveraged token.
bool mexc_symbol_excluded(const sources::MexcSymbol& entry);

// Gate's USDT pairs first, then the MEXC markets that have a listing-date entry, leaving out
// the bases Binance spot lists, leveraged tokens, Gate currencies with a category and
// excluded MEXC markets.
CandidateTable gather_candidates(const Scanner& scanner);

}  // namespace kelvaro::scanner
