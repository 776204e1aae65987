/*
 * Converts between bytes and base58 text by repeated multiply-and-add on a little-endian digit
 * vector. Encoding feeds in bytes with factor 256 to get base-58 digits; decoding feeds in digits
 * with factor 58 to get bytes. Leading zeros add nothing to the number, so both directions count
 * them first and restore them separately.
 */
#include "solana/base58.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kelvaro::solana {
namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<std::int8_t, 256> make_digit_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks a character outside the alphabet, apart from "1", whose digit is 0.
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kDigitOf = make_digit_table();

// Multiplies the little-endian number in `digits` (each below `base`) by `factor` and adds
// `carry`, growing it as needed. Both conversions are this one step in opposite directions.
void multiply_add(std::vector<std::uint8_t>& digits, unsigned base, unsigned factor,
                  unsigned carry) {
  for (auto& digit : digits) {
    carry += digit * factor;
    digit = static_cast<std::uint8_t>(carry % base);
    carry /= base;
  }
  // Encoding the bytes 1, 0: the digits are 1, then 1 * 256 = 256 leaves 24 and carries 4, which
  // is appended here. Read from the back, 4 and 24 give "5R".
  while (carry != 0) {
    digits.push_back(static_cast<std::uint8_t>(carry % base));
    carry /= base;
  }
}

}  // namespace

std::string base58_encode(std::span<const std::uint8_t> bytes) {
  auto leading_zeros = std::ranges::find_if(bytes, [](std::uint8_t b) { return b != 0; });
  std::size_t zeros = static_cast<std::size_t>(leading_zeros - bytes.begin());
  std::vector<std::uint8_t> digits;  // base-58 digits, least significant first
  // A byte needs about 1.37 base-58 digits, so 138/100 leaves room without growing.
  digits.reserve(bytes.size() * 138 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) multiply_add(digits, 58, 256, bytes[i]);
  std::string text(zeros, '1');
  text.reserve(zeros + digits.size());
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) text += kAlphabet[*digit];
  return text;
}

platform::Result<std::vector<std::uint8_t>> base58_decode(std::string_view text) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<std::uint8_t> bytes;  // least significant first
  bytes.reserve(text.size() * 733 / 1000 + 1);
  for (std::size_t i = zeros; i < text.size(); ++i) {
    // The cast keeps a char with its high bit set from becoming a negative index.
    int digit = kDigitOf[static_cast<unsigned char>(text[i])];
    if (digit < 0) return platform::fail(fmt::format("invalid base58 character at position {}", i));
    multiply_add(bytes, 256, 58, static_cast<unsigned>(digit));
  }
  // The bytes are still least significant first, so zeros added at the end lead after the
  // reversal.
  bytes.insert(bytes.end(), zeros, 0);
  std::ranges::reverse(bytes);
  return bytes;
}

}  // namespace kelvaro::solana
