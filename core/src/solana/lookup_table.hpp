#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "solana/transaction.hpp"

// An address lookup table account as the Address Lookup Table program lays it out: 56 bytes of
// meta (a u32 state, 1 for a table; the u64 slot it was deactivated in; the u64 slot it was last
// extended in and the u8 index that extension started at; its authority as an optional address,
// a one-byte tag and 32 bytes; two bytes of padding), then its addresses, 32 bytes each.
namespace kelvaro::solana {

inline constexpr std::string_view kAddressLookupTableProgram =
    "AddressLookupTab1e1111111111111111111111111";

// The deactivation slot of a table that was never deactivated.
inline constexpr std::uint64_t kTableNeverDeactivated = std::numeric_limits<std::uint64_t>::max();

struct LookupTable final {
  std::uint64_t deactivation_slot = kTableNeverDeactivated;
  std::vector<SolanaAddress> addresses;

  bool operator==(const LookupTable&) const = default;
};

// Reads a table account's data; data too short for the meta, a state other than a table, or
// addresses that do not come to whole 32 bytes fail with a text that says which.
platform::Result<LookupTable> decode_lookup_table(std::span<const std::uint8_t> data);

}  // namespace kelvaro::solana
