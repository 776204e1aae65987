#include "scanner/number_formats.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace kelvaro::scanner {
namespace {

// The number with exactly `decimals` decimals, nearest first and an exact tie to the even
// digit; NaN, inf and -inf for the values that are not finite, as the view writes them.
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", value, decimals);
}

}  // namespace

std::string format_compact(double amount) {
  const double magnitude = std::abs(amount);
  if (magnitude >= 1e9) return fmt::format("${}B", fixed(amount / 1e9, 1));
  if (magnitude >= 1e6) return fmt::format("${}M", fixed(amount / 1e6, 1));
  if (magnitude >= 1e3) return fmt::format("${}k", fixed(amount / 1e3, 0));
  return fmt::format("${}", fixed(amount, 0));
}

std::string format_spread_bps(double spread) {
  if (spread < 10) return fmt::format("{} bps ({} %)", fixed(spread, 1), fixed(spread / 100, 3));
  return fmt::format("{} bps ({} %)", fixed(spread, 0), fixed(spread / 100, 2));
}

}  // namespace kelvaro::scanner
