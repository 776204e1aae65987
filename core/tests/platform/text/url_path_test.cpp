/*
 * Checks that encode_path_segment turns each byte outside its kept set into "%" and two capital
 * hex digits.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/url_path.hpp"

namespace kelvaro::platform::text {
namespace {

TEST(EncodePathSegment, KeepsOnlyUnreservedCharactersOtherThanTheDot) {
  // std::string carries its length, so the case holding a NUL byte keeps both its bytes.
  struct Case {
    std::string text;
    std::string segment;
  };
  const Case cases[] = {
      {"BTC", "BTC"},
      {"aZ09-_~", "aZ09-_~"},
      {"", ""},
      {"A/B", "A%2FB"},
      {"A?x=1#top", "A%3Fx%3D1%23top"},
      {"..", "%2E%2E"},
      {"a b+c%", "a%20b%2Bc%25"},
      {"\\", "%5C"},
      {std::string("\0\n", 2), "%00%0A"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_path_segment(c.text), c.segment) << c.text;
}

}  // namespace
}  // namespace kelvaro::platform::text
