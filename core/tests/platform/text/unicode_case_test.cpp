#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/unicode_case.hpp"

namespace kelvaro::platform::text {
namespace {

TEST(UnicodeUpper, MapsEveryCharacterByTheFullMapping) {
  const struct {
    std::string_view text;
    std::string_view upper;
  } cases[] = {
      {"pepe", "PEPE"},
      {"Pepe2", "PEPE2"},
      {"", ""},
      {"straße", "STRASSE"},        // one character becomes two
      {"ﬁre", "FIRE"},              // the fi ligature
      {"istanbul", "ISTANBUL"},     // no Turkish dotted capital I
      {"ı", "I"},                   // dotless i
      {"ǆ", "Ǆ"},                   // a title-case digraph to its capital form
      {"ΐ", "\u0399\u0308\u0301"},  // iota with dialytika and tonos: three characters
      {"日本", "日本"},             // no case
      {"$wif_ok", "$WIF_OK"},
      {"a\xff"
       "b",
       "A\xef\xbf\xbd"
       "B"},  // a byte that is no UTF-8 becomes U+FFFD
  };
  for (const auto& one : cases) EXPECT_EQ(unicode_upper(one.text), one.upper) << one.text;
}

TEST(AsciiCase, LowersAndComparesAsciiLettersOnly) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"HTTPS", "https", true},
      {"Content-Length", "content-length", true},
      {"WSS://", "wss://", true},
      {"Info", "INFO", true},
      {"https", "http", false},
      {"", "", true},
      {"Ä", "ä", false},  // beyond ASCII nothing is folded
      {"[", "{", false},  // the bytes beside the letters stay apart
      {"@bookTicker", "@BOOKTICKER", true},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(one.a, one.b), one.equal) << one.a << " " << one.b;
    EXPECT_EQ(ascii_lowered(one.a) == ascii_lowered(one.b), one.equal) << one.a << " " << one.b;
  }
  EXPECT_EQ(ascii_lowered("BTCUSDT@Ä"), "btcusdt@Ä");
}

}  // namespace
}  // namespace kelvaro::platform::text
