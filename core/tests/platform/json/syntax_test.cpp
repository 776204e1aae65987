/*
 * Tests JSON syntax alone, without reading into types: which texts JsonParser accepts, and which
 * message and position it gives for the others. One parser serves a whole table, so a refused text
 * must not affect the next. Accepted texts are also put to find_syntax_fault, which has to agree,
 * and position_at is checked separately for turning a byte offset into line and column.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/json/parser.hpp"
#include "platform/json/text.hpp"

namespace kelvaro::platform::json {
namespace {

struct SyntaxCase {
  std::string_view text;
  std::string_view message;
};

TEST(JsonParser, SaysWhatIsWrongAndWhere) {
  // Text that ends too early is reported one past its last byte, so `[1,` gives column 4. A
  // cut-off literal such as `tru` counts as ending early, while `trux` is a wrong value at its
  // start. A bad number is reported at its first character, a trailing comma at the bracket after
  // it, and bad UTF-8 at the first byte of the sequence.
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {"<html>", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trux", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 5"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 3"},
      {R"("\ud800")", "invalid unicode code point at line 1 column 2"},
      {R"("\ud800\u0041")", "invalid unicode code point at line 1 column 2"},
      {R"("\udc00")", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xc3\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 at line 1 column 2"},
      {"01", "invalid number at line 1 column 1"},
      {"-", "invalid number at line 1 column 1"},
      {"[1.]", "invalid number at line 1 column 2"},
      {"1e+", "invalid number at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e400]", "number out of range at line 1 column 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
  };
  JsonParser parser;
  for (const auto& [text, message] : cases) {
    auto parsed = parser.parse(text);
    // Stops at the first text that is wrongly accepted, since error() below needs a failed result.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().full(), message) << text;
  }
}

TEST(JsonParser, AcceptsWhatTheGrammarAllows) {
  // Range is one-sided: `1e-400` is too small for a double but accepted, while `1e400` is refused
  // above. Integers past 64 bits are valid too.
  const std::string_view accepted[] = {
      "0",
      "-0",
      "1.5e-3",
      "1E+2",
      "1e-400",
      "[18446744073709551616]",
      "-9223372036854775809",
      "true",
      "null",
      R"("\ud83d\ude00 \u00e9 \/")",
      "\"\xf0\x9f\x98\x80 \xc3\xa9\"",
      " [ ] ",
      R"({"a":{"b":[{}]}})",
      "\t\r\n{}\n",
  };
  JsonParser parser;
  for (std::string_view text : accepted) {
    auto parsed = parser.parse(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().full();
    EXPECT_FALSE(find_syntax_fault(text, JsonParser::max_depth)) << text;
  }
}

TEST(JsonText, PositionsCountLinesAndBytes) {
  const std::string_view text = "ab\ncd\n\nx";
  EXPECT_EQ(position_at(text, 0).line, 1u);
  EXPECT_EQ(position_at(text, 4).line, 2u);
  EXPECT_EQ(position_at(text, 4).column, 2u);
  EXPECT_EQ(position_at(text, 7).line, 4u);
  EXPECT_EQ(position_at(text, 7).column, 1u);
}

}  // namespace
}  // namespace kelvaro::platform::json
