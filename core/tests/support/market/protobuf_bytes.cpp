/*
 * Encodes integers, keys and fields by joining strings, with varint() underneath each key and
 * length, and decodes hex text into raw bytes.
 */
#include "support/market/protobuf_bytes.hpp"

#include <charconv>
#include <stdexcept>

namespace kelvaro::test_support {

// The low seven bits go first, with the top bit marking that more follow: 300 becomes AC 02, and 0
// still yields one byte.
std::string varint(std::uint64_t value) {
  std::string bytes;
  while (value >= 0x80) {
    bytes += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes += static_cast<char>(value);
  return bytes;
}

std::string field_key(std::uint64_t field, unsigned wire_type) {
  return varint(field << 3 | wire_type);
}

std::string varint_field(std::uint64_t field, std::uint64_t value) {
  return field_key(field, 0) + varint(value);
}

std::string length_field(std::uint64_t field, std::string_view bytes) {
  return field_key(field, 2) + varint(bytes.size()) + std::string(bytes);
}

std::string from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
    // The end check catches a pair such as "1g", where parsing stops after one valid digit.
    if (error != std::errc() || end != hex.data() + at + 2)
      throw std::invalid_argument("not a hex digit pair");
    bytes += static_cast<char>(value);
  }
  return bytes;
}

}  // namespace kelvaro::test_support
