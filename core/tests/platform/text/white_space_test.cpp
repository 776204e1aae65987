/*
 * Checks trimming of Unicode white space and decoding of single UTF-8 characters at a byte offset.
 * Both must cope with malformed bytes: trimming leaves them in place, decoding gives an empty
 * result.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "platform/text/utf8.hpp"
#include "platform/text/white_space.hpp"

namespace kelvaro::platform::text {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u0085", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not white space
      {"\x1fx\x1c", "\x1fx\x1c"},          // nor are the separator controls
      {" \xff ", "\xff"},                  // a stray byte stays
      {"\xe2\x80 ", "\xe2\x80"},           // so does a cut sequence
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim_white_space(text), trimmed) << ::testing::PrintToString(std::string(text));
  }
}

TEST(Utf8, DecodesOneCharacterWithItsLength) {
  // The offset counts bytes: "a" takes byte 0, the ligature takes bytes 1 to 3, and the next
  // character therefore starts at 4.
  const auto decoded = decode_utf8_at("a\xef\xac\x81\xf0\x9f\x9a\x80", 1);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code, U'\uFB01');
  EXPECT_EQ(decoded->length, 3u);
  EXPECT_EQ(decode_utf8_at("a\xef\xac\x81\xf0\x9f\x9a\x80", 4)->code, U'\U0001F680');
  EXPECT_EQ(decode_utf8_at("\xc3\xa9", 0)->code, U'\u00e9');
  // An overlong form of "/" is refused, and so is the sequence below that ends one byte early.
  EXPECT_FALSE(decode_utf8_at("\xc0\xaf", 0));
  EXPECT_FALSE(decode_utf8_at("\xe2\x80", 0));
}

}  // namespace
}  // namespace kelvaro::platform::text
