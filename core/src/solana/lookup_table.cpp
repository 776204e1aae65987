/*
 * Decodes a lookup table account's bytes into its deactivation slot and addresses. The length
 * check has to come first, because little_endian reads without checking bounds.
 */
#include "solana/lookup_table.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "solana/little_endian.hpp"

namespace kelvaro::solana {
namespace {

constexpr std::size_t kMetaSize = 56;
constexpr std::uint32_t kLookupTableState = 1;
// The slot follows the 4-byte state, so it fills bytes 4 to 11.
constexpr std::size_t kDeactivationSlotAt = 4;

}  // namespace

platform::Result<LookupTable> decode_lookup_table(std::span<const std::uint8_t> data) {
  if (data.size() < kMetaSize)
    return platform::fail(
        fmt::format("{} bytes are too few for a table's meta of {} bytes", data.size(), kMetaSize));
  if (const std::uint64_t state = little_endian(data, 0, 4); state != kLookupTableState)
    return platform::fail(fmt::format("its state is {}, not a lookup table", state));
  const std::span<const std::uint8_t> addresses = data.subspan(kMetaSize);
  // Data of 120 bytes leaves 64 after the meta, which makes two addresses; 130 bytes would leave
  // 74 and fail. Exactly 56 bytes is a valid table with no addresses.
  if (addresses.size() % sizeof(SolanaAddress) != 0)
    return platform::fail(fmt::format("its {} bytes of addresses are not whole addresses of {}",
                                      addresses.size(), sizeof(SolanaAddress)));
  LookupTable table{
      .deactivation_slot = little_endian(data, kDeactivationSlotAt, 8),
      .addresses = std::vector<SolanaAddress>(addresses.size() / sizeof(SolanaAddress))};
  for (std::size_t index = 0; index < table.addresses.size(); ++index)
    std::ranges::copy(addresses.subspan(index * sizeof(SolanaAddress), sizeof(SolanaAddress)),
                      table.addresses[index].begin());
  return table;
}

}  // namespace kelvaro::solana
