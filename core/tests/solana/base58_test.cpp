/*
 * Checks the base58 codec against fixed pairs in both directions, on pseudo-random bytes that must
 * survive encoding and decoding, and on texts that decoding must refuse. Leading zero bytes get
 * extra attention, because they add nothing to the encoded number and are kept only as leading 1
 * characters.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "solana/base58.hpp"

namespace kelvaro::solana {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // The input needs an even number of digits: two are taken at a time, and a single last one is
  // left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

struct Vector {
  std::string_view hex;
  std::string_view text;
};

// Bitcoin's published base58 vectors, and two Solana addresses: the system program (32 zero
// bytes) and the token program.
constexpr Vector kVectors[] = {
    {"", ""},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "11111111111111111111111111111111"},
    {"06ddf6e1d765a193d9cbe146ceeb79ac1cb485ed5f5b37913a8cf5857eff00a9",
     "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
};

TEST(Base58, KnownVectorsBothWays) {
  for (const Vector& vector : kVectors) {
    SCOPED_TRACE(vector.text);
    auto bytes = from_hex(vector.hex);
    EXPECT_EQ(base58_encode(bytes), vector.text);
    auto decoded = base58_decode(vector.text);
    ASSERT_TRUE(decoded) << decoded.error().full();
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base58, RoundTripKeepsLeadingZeros) {
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 39, so empty input can occur too.
    std::vector<std::uint8_t> bytes(random() % 40);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    // Every third round zeroes up to three leading bytes, since a random first byte is zero only
    // about once in 256 times.
    for (std::size_t i = 0; i < bytes.size() && round % 3 == 0 && i < 3; ++i) bytes[i] = 0;
    auto decoded = base58_decode(base58_encode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base58, RefusesCharactersOutsideTheAlphabetWithoutEchoingThem) {
  for (std::string_view text : {"0abc", "abcO", "abIc", "lxyz", "ab c", "é"}) {
    SCOPED_TRACE(text);
    auto decoded = base58_decode(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().full().find(text), std::string::npos);
    EXPECT_TRUE(decoded.error().full().starts_with("invalid base58 character at position "));
  }
  const auto refused = base58_decode("abcO");
  ASSERT_FALSE(refused);
  // Positions count from zero, so the O, the fourth character, is at 3.
  EXPECT_EQ(refused.error().full(), "invalid base58 character at position 3");
}

}  // namespace
}  // namespace kelvaro::solana
