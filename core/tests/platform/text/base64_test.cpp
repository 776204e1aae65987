/*
 * Checks base64 in both directions against fixed pairs, then checks that decoding refuses text
 * outside the padded standard form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/base64.hpp"

namespace kelvaro::platform::text {
namespace {

// Copies the characters as unsigned bytes, so "\xfb" becomes 251 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, TheStandardAlphabetWithPadding) {
  // RFC 4648's own test vectors, and bytes that need "+" and "/".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  // In the last case the bits of fb ff bf regroup as 62, 63, 62, 63, which are "+/+/".
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
    Result<std::vector<std::uint8_t>> decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain));
  }
}

TEST(Base64, RefusesEverythingElse) {
  // Covers missing or surplus padding, the URL-safe alphabet, white space, and data after padding.
  for (std::string_view text : {"Zg", "Zg=", "Zm8", "-_-_", "Zm9v\n",
                                "Zm9v Yg==", "Zg==Zg==", "Zm9vYg===", "Z===", "Zg=a"}) {
    Result<std::vector<std::uint8_t>> decoded = base64_decode(text);
    EXPECT_FALSE(decoded) << text;
  }
}

}  // namespace
}  // namespace kelvaro::platform::text
