/*
 * Checks that SecretBytes keeps its content while it grows and hands it over when moved.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files/secret_bytes.hpp"

namespace kelvaro::platform::files {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SecretBytes, GrowingKeepsTheContent) {
  SecretBytes bytes;
  std::string expected;
  // The pieces add up to 1090 bytes (10 of 2, 90 of 3 and 200 of 4), appended bit by bit to make
  // the buffer grow.
  for (int i = 0; i < 300; ++i) {
    std::string piece = std::to_string(i) + ",";
    bytes.append(as_bytes(piece));
    expected += piece;
  }
  EXPECT_EQ(bytes.text(), expected);
}

TEST(SecretBytes, MovedFromIsEmpty) {
  SecretBytes bytes(3);
  bytes[0] = 'a';
  SecretBytes moved = std::move(bytes);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0], 'a');
}

}  // namespace
}  // namespace kelvaro::platform::files
