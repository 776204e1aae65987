#include <gtest/gtest.h>

#include "platform/text/utf8.hpp"

namespace kelvaro::platform::text {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc2\xb7 \xe2\x80\x93 \xf0\x9f\x9a\x80", true},
      {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF
      {std::string_view("\0", 1), true},  // NUL is a character
      {"\xff", false},
      {"\x80", false},              // lone continuation
      {"\xc2", false},              // cut short
      {"\xe2\x80", false},          // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x28\xa1", false},      // bad continuation
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(std::string(bytes));
  }
}

}  // namespace
}  // namespace kelvaro::platform::text
