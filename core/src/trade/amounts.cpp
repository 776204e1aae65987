/*
 * Converts SOL sizes, base units and their text, and picks the quote member for each currency by
 * trade side. The functions share no state, and amounts in base units stay integers.
 */
#include "trade/amounts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kelvaro::trade {
namespace {

// The decimal digits of a value, built from the last one (g++ 12 misreads an insert at the front).
std::string digits_of(unsigned __int128 value) {
  std::string digits;
  // The test comes last so that zero gives "0" rather than an empty text.
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::ranges::reverse(digits);
  return digits;
}

}  // namespace

std::string_view usdt_amount_member(TradeSide side) {
  return side == TradeSide::Sell ? "outAmount" : "inAmount";
}

std::string_view sol_amount_member(TradeSide side) {
  return side == TradeSide::Sell ? "inAmount" : "outAmount";
}

std::uint64_t lamports_of(double sol) {
  const double lamports = std::round(sol * kLamportsPerSol);
  // Negated so that NaN gives 0 too; with the upper bound it keeps the cast within range.
  if (!(lamports > 0)) return 0;
  if (lamports >= kBeyond64Bits) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(lamports);
}

std::optional<std::uint64_t> units_of(std::string_view digits) {
  std::uint64_t units = 0;
  const char* const end = digits.data() + digits.size();
  const auto [last, error] = std::from_chars(digits.data(), end, units);
  // Parsing stops quietly at the first non-digit, so "12a" is refused only by the end check.
  if (digits.empty() || error != std::errc{} || last != end) return std::nullopt;
  return units;
}

std::string units_text(unsigned __int128 units, std::uint8_t decimals) {
  const std::string digits = digits_of(units);
  if (decimals == 0) return digits;
  // Keeps a digit before the point: 5 with 2 decimals is padded to "005" and gives "0.05".
  const std::size_t width = std::max<std::size_t>(digits.size(), decimals + std::size_t{1});
  const std::string padded = std::string(width - digits.size(), '0') + digits;
  const std::size_t point = padded.size() - decimals;
  return padded.substr(0, point) + "." + padded.substr(point);
}

}  // namespace kelvaro::trade
