/*
 * Turns exchange texts into finite numbers and files them by base symbol; what cannot be read
 * becomes an absent value rather than an error.
 */
#include "scanner/ticker_entry.hpp"

#include <cmath>

#include "platform/text/decimal.hpp"

namespace kelvaro::scanner {

std::optional<double> parse_decimal(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::optional<double> value = platform::text::read_decimal(*text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> percent_from_fraction(std::optional<double> fraction) {
  if (!fraction) return std::nullopt;
  // A finite fraction can still overflow here: 1e307 times 100 is beyond the range of a double.
  const double percent = *fraction * 100;
  if (!std::isfinite(percent)) return std::nullopt;
  return percent;
}

std::optional<std::string_view> base_before_suffix(std::string_view symbol,
                                                   std::string_view suffix) {
  if (!symbol.ends_with(suffix)) return std::nullopt;
  return symbol.substr(0, symbol.size() - suffix.size());
}

void file_ticker(TickerTable& table, std::string_view symbol, std::string_view suffix,
                 const TickerEntry& entry) {
  const std::optional<std::string_view> base = base_before_suffix(symbol, suffix);
  if (!base) return;
  // The lookup takes the view as it is, so a string is built only for a base that is new to the
  // table.
  if (const auto found = table.find(*base); found != table.end()) {
    found->second = entry;
  } else {
    table.emplace(std::string(*base), entry);
  }
}

}  // namespace kelvaro::scanner
