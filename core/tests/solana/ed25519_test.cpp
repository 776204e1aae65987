/*
 * Checks the Ed25519 key pair type against a published vector, on a mismatched public half, on
 * newly generated keys and after a move. The 64 bytes it is built from are the 32-byte seed
 * followed by the public key, and from_bytes refuses them when the second half is not what the
 * seed gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "solana/ed25519.hpp"

namespace kelvaro::solana {
namespace {

// RFC 8032, section 7.1, test 1: the secret key (seed), its public key, and the signature of the
// empty message.
constexpr std::array<std::uint8_t, 64> kRfcKeypair = {
    157, 97,  177, 157, 239, 253, 90,  96,  186, 132, 74,  244, 146, 236, 44,  196,
    68,  73,  197, 105, 123, 50,  105, 25,  112, 59,  172, 3,   28,  174, 127, 96,
    215, 90,  152, 1,   130, 177, 10,  183, 213, 75,  254, 211, 201, 100, 7,   58,
    14,  225, 114, 243, 218, 166, 35,  37,  175, 2,   26,  104, 247, 7,   81,  26};
constexpr std::array<std::uint8_t, 64> kRfcEmptySignature = {
    0xe5, 0x56, 0x43, 0x00, 0xc3, 0x60, 0xac, 0x72, 0x90, 0x86, 0xe2, 0xcc, 0x80, 0x6e, 0x82, 0x8a,
    0x84, 0x87, 0x7f, 0x1e, 0xb8, 0xe5, 0xd9, 0x74, 0xd8, 0x73, 0xe0, 0x65, 0x22, 0x49, 0x01, 0x55,
    0x5f, 0xb8, 0x82, 0x15, 0x90, 0xa3, 0x3b, 0xac, 0xc6, 0x1e, 0x39, 0x70, 0x1c, 0xf9, 0xb4, 0x6b,
    0xd2, 0x5b, 0xf5, 0xf0, 0x59, 0x5b, 0xbe, 0x24, 0x65, 0x51, 0x41, 0x43, 0x8e, 0x7a, 0x10, 0x0b};

TEST(Keypair, RfcVectorGivesItsPublicKeyAddressAndSignature) {
  auto keypair = Keypair::from_bytes(kRfcKeypair);
  ASSERT_TRUE(keypair) << keypair.error().full();
  EXPECT_TRUE(std::ranges::equal(keypair->public_key(), std::span(kRfcKeypair).subspan<32>()));
  EXPECT_EQ(keypair->address(), "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z");
  // Ed25519 signatures have no random part, so the result can be compared byte for byte.
  EXPECT_EQ(keypair->sign({}), kRfcEmptySignature);
}

TEST(Keypair, RefusesAPublicHalfOfAnotherKey) {
  auto bytes = kRfcKeypair;
  // Byte 40 lies in the public half, bytes 32 to 63, so the seed is intact and still gives the old
  // public key, which no longer matches.
  bytes[40] ^= 1;
  auto keypair = Keypair::from_bytes(bytes);
  ASSERT_FALSE(keypair);
  EXPECT_EQ(keypair.error().full(),
            "keypair bytes do not specify same pubkey as derived from their secret key");
}

TEST(Keypair, GeneratedKeysAreFreshAndReadBack) {
  auto first = Keypair::generate();
  auto second = Keypair::generate();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->address(), second->address());
  // Going through secret_bytes shows that its layout is the one from_bytes takes.
  auto again = Keypair::from_bytes(first->secret_bytes());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->address(), first->address());
}

TEST(Keypair, MovingLeavesNoSecretBehind) {
  auto keypair = Keypair::from_bytes(kRfcKeypair);
  ASSERT_TRUE(keypair);
  Keypair moved = std::move(*keypair);
  // The moved-from key pair is read on purpose. The move took only the value inside the result,
  // which still holds an object, so its bytes can be looked at.
  EXPECT_TRUE(std::ranges::all_of(keypair->secret_bytes(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(moved.address(), "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z");
}

}  // namespace
}  // namespace kelvaro::solana
