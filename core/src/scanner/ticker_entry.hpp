#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// What the scanner keeps of one exchange's 24-hour ticker, and the one reader of the
// exchanges' decimal texts.
namespace kelvaro::scanner {

// One base symbol's 24-hour numbers at one exchange, each absent when its text is absent or
// unreadable.
struct TickerEntry {
  std::optional<double> volume{};  // in the quote currency (USDT)
  std::optional<double> change{};  // percent
  std::optional<double> bid{};
  std::optional<double> ask{};
  bool operator==(const TickerEntry&) const = default;
};

// Tables keyed by a symbol text, looked up by a view without a copy.
template <class Value>
using TextMap = std::map<std::string, Value, std::less<>>;
using TextSet = std::set<std::string, std::less<>>;

// An exchange's tickers by base symbol.
using TickerTable = TextMap<TickerEntry>;

// An exchange's decimal text read as a number: absent for an absent text, for a text that is
// not exactly one decimal number (no blanks, no thousands separators) and for a value that is
// not finite (an overflowing exponent, inf, nan).
std::optional<double> parse_decimal(std::optional<std::string_view> text);

// A change given as a fraction, in percent; absent when the fraction is, or when the percent
// would not be finite.
std::optional<double> percent_from_fraction(std::optional<double> fraction);

// The base of a market symbol that ends with the quote suffix (exact, case included): the
// symbol without it, empty for the suffix alone. Absent for any other symbol.
std::optional<std::string_view> base_before_suffix(std::string_view symbol,
                                                   std::string_view suffix);

// Files the ticker's entry under the base its symbol gives before the suffix; a ticker of
// another quote is left out, and a later ticker of the same base replaces an earlier one.
void file_ticker(TickerTable& table, std::string_view symbol, std::string_view suffix,
                 const TickerEntry& entry);

}  // namespace kelvaro::scanner
