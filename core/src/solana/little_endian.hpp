#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Solana's programs lay their numbers out little-endian, in instruction data and account data
// alike.
namespace kelvaro::solana {

// The unsigned little-endian number in `size` bytes (at most 8) from `offset`; the caller has
// checked that the data holds them.
inline std::uint64_t little_endian(std::span<const std::uint8_t> data, std::size_t offset,
                                   std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < size; ++at)
    value |= static_cast<std::uint64_t>(data[offset + at]) << (8 * at);
  return value;
}

}  // namespace kelvaro::solana
