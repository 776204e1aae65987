/*
 * Checks the decoder of address lookup table accounts on a recorded account, on bytes laid out by
 * hand and on data it must refuse. The hand-made cases follow one layout: a 56-byte meta that
 * begins with the state and has the deactivation slot at byte 4, then addresses of 32 bytes each
 * up to the end. How many addresses there are follows from the length of the data.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/lookup_table.hpp"

namespace kelvaro::solana {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string shown(const SolanaAddress& address) {
  return base58_encode(address);
}

// A table account recorded on mainnet (fixtures/mainnet_lookup_table.json says where): an active
// table with an authority, last extended in slot 209620855, of 24 addresses.
TEST(LookupTable, ReadsATableRecordedOnMainnet) {
  std::ifstream file(std::string(KELVARO_SOURCE_DIR) +
                     "/core/tests/solana/fixtures/mainnet_lookup_table.json");
  const nlohmann::json recorded = nlohmann::json::parse(file);
  const auto data =
      platform::text::base64_decode(recorded.at("data_base64").get<std::string>()).value();
  const platform::Result<LookupTable> table = decode_lookup_table(data);
  ASSERT_TRUE(table) << table.error().full();
  EXPECT_EQ(table->deactivation_slot, kTableNeverDeactivated);
  // This has to stop on a wrong count, since fixed indexes up to 23 are read below.
  ASSERT_EQ(table->addresses.size(), 24u);
  EXPECT_EQ(shown(table->addresses[0]), "11111111111111111111111111111111");
  EXPECT_EQ(shown(table->addresses[2]), "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  EXPECT_EQ(shown(table->addresses[3]), "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb");
  EXPECT_EQ(shown(table->addresses[7]), "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  EXPECT_EQ(shown(table->addresses[23]), "9HzJyW1qZsEiSfMUf6L2jo3CcTKAyBmSyKdwQeYisHrC");
}

// The meta's own fields: the deactivation slot after the state, the addresses after 56 bytes.
TEST(LookupTable, ReadsTheDeactivationSlotAndTheAddresses) {
  Bytes data(56, 0);
  data[0] = 1;
  data[4] = 0x39;  // slot 0x0102030405060739
  // Bytes 5 to 11 get 7 down to 1. The slot is little-endian, so with 0x39 as its lowest byte this
  // spells 0x0102030405060739, and a swapped byte order or a shifted offset would show.
  for (std::uint8_t at = 5; at < 12; ++at) data[at] = static_cast<std::uint8_t>(12 - at);
  // Each address repeats one byte, so the last byte of the first and the first byte of the second
  // show where they meet.
  for (std::uint8_t fill : {0xaa, 0xbb}) data.insert(data.end(), 32, fill);
  const platform::Result<LookupTable> table = decode_lookup_table(data);
  ASSERT_TRUE(table) << table.error().full();
  EXPECT_EQ(table->deactivation_slot, 0x0102030405060739u);
  ASSERT_EQ(table->addresses.size(), 2u);
  EXPECT_EQ(table->addresses[0][31], 0xaa);
  EXPECT_EQ(table->addresses[1][0], 0xbb);
  // A meta with nothing after it is still a table, only without addresses.
  data.resize(56);
  EXPECT_EQ(decode_lookup_table(data).value().addresses.size(), 0u);
}

TEST(LookupTable, RefusesDataThatIsNoTable) {
  Bytes table(56, 0);
  table[0] = 1;
  Bytes uninitialized(56, 0);
  Bytes ragged = table;
  // One whole address and one byte more.
  ragged.insert(ragged.end(), 33, 7);
  // The first row begins with 1 like a table, yet must be refused for its length, before anything
  // read from the meta is judged.
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(55, 1), "55 bytes are too few for a table's meta of 56 bytes"},
      {uninitialized, "its state is 0, not a lookup table"},
      {ragged, "its 33 bytes of addresses are not whole addresses of 32"},
  };
  for (const auto& [data, refusal] : cases) {
    const platform::Result<LookupTable> read = decode_lookup_table(data);
    ASSERT_FALSE(read) << refusal;
    EXPECT_EQ(read.error().full(), refusal);
  }
}

}  // namespace
}  // namespace kelvaro::solana
