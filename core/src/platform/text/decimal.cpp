/*
 * Reads a decimal number in two steps: split_decimal() checks the whole text against the grammar,
 * then std::from_chars computes the value. The check comes first because std::from_chars is
 * content with a valid prefix. read_decimal() takes the sign off and puts it back at the end, so
 * the steps between see unsigned text. The parts from the split are also needed later, to tell an
 * overflow from an underflow.
 */
#include "platform/text/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvaro::platform::text {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Only the first argument is folded, so lower_word must be given in lower case. Texts of different
// lengths are unequal, which keeps "info" from matching "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return std::ranges::equal(text, lower_word, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::optional<double> read_word(std::string_view text) {
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// The unsigned number's parts as the grammar splits them.
struct DecimalParts final {
  std::string_view integer_digits;
  std::string_view fraction_digits;
  bool exponent_negative = false;
  std::string_view exponent_digits;
};

// Moves `at` past the digits it returns; with no digit there, the result is empty and `at` stays.
std::string_view take_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return text.substr(start, at - start);
}

std::optional<DecimalParts> split_decimal(std::string_view text) {
  DecimalParts parts;
  std::size_t at = 0;
  parts.integer_digits = take_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    parts.fraction_digits = take_digits(text, at);
  }
  // Refuses the empty text, "." and ".e5", while "5." and ".5" pass with one side empty.
  if (parts.integer_digits.empty() && parts.fraction_digits.empty()) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      parts.exponent_negative = text[at] == '-';
      ++at;
    }
    parts.exponent_digits = take_digits(text, at);
    // "1e" and "1e+" end here; std::from_chars would read the 1 and leave the rest.
    if (parts.exponent_digits.empty()) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

// The power of ten of the number's leading non-zero digit, saturated far
// beyond the range of a double. It tells an overflow from an underflow when
// std::from_chars reports the value out of range.
std::int64_t leading_power_of_ten(const DecimalParts& parts) {
  // Capping after each digit keeps exponent * 10 + 9 within 64 bits however many digits the text
  // has.
  constexpr std::int64_t saturation = 1'000'000'000;
  std::int64_t exponent = 0;
  for (char digit : parts.exponent_digits)
    exponent = std::min(saturation, exponent * 10 + (digit - '0'));
  if (parts.exponent_negative) exponent = -exponent;
  const auto integer_start = parts.integer_digits.find_first_not_of('0');
  // For "0123e400" the first non-zero digit is at index 1 of 4, so the result is 400 + 3 - 1 =
  // 402.
  if (integer_start != std::string_view::npos)
    return exponent + static_cast<std::int64_t>(parts.integer_digits.size() - integer_start) - 1;
  const auto fraction_start = parts.fraction_digits.find_first_not_of('0');
  // All digits are zero, so there is no leading digit; the lowest number puts the value on the
  // underflow side.
  if (fraction_start == std::string_view::npos) return std::numeric_limits<std::int64_t>::min();
  // For "0.001" the 1 is at index 2 of the fraction: 0 - 2 - 1 = -3.
  return exponent - static_cast<std::int64_t>(fraction_start) - 1;
}

std::optional<double> read_unsigned(std::string_view text) {
  if (auto word = read_word(text)) return word;
  const auto parts = split_decimal(text);
  if (!parts) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value out of range is far from 1, so the sign of the power decides: "1e400" gives 400 and
  // infinity, "1e-400" gives -400 and zero.
  if (error == std::errc::result_out_of_range)
    return leading_power_of_ten(*parts) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  // One sign at most is removed; a second one, as in "+-5", then fails the grammar.
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  const auto value = read_unsigned(text);
  if (!value) return std::nullopt;
  // Negating the finished value also yields -0.0 for "-0" and minus infinity for "-inf".
  return negative ? -*value : *value;
}

}  // namespace kelvaro::platform::text
