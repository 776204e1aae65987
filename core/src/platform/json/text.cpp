/*
 * Two cursors walk the text by byte. JsonSkipper checks no grammar and finds a value by counting
 * the members and elements before it, so its offsets mean something only in a well-formed
 * document. JsonChecker assumes nothing: its grammar methods start at pos_ and either move past
 * what they accept or record a fault and return false, which callers pass up at once, so the first
 * fault is the one kept. position_at turns an offset into a line and column.
 */
#include "platform/json/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/json/wide_integer.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::platform::json {
namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Moves over well-formed JSON; positions never pass the end of the text.
class JsonSkipper final {
 public:
  explicit JsonSkipper(std::string_view text) : text_(text) {}

  std::size_t at() const { return pos_; }
  void skip_white_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
  }
  void skip_byte() {
    if (pos_ < text_.size()) ++pos_;
  }

  void skip_string() {
    // The opening quote goes first, or the loop would stop on it. An escape counts as two bytes,
    // so an escaped quote does not end the string.
    skip_byte();
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    // A backslash as the last byte can push pos_ one past the end; the minimum brings it back.
    pos_ = std::min(pos_ + 1, text_.size());
  }

  void skip_value() {
    if (pos_ >= text_.size()) return;
    const char first = text_[pos_];
    if (first == '"') return skip_string();
    if (first != '{' && first != '[') {
      // A number or literal runs up to its delimiter, which is left for the caller to skip.
      while (pos_ < text_.size() && !is_white_space(text_[pos_]) && text_[pos_] != ',' &&
             text_[pos_] != ']' && text_[pos_] != '}')
        ++pos_;
      return;
    }
    // Both kinds of bracket share one counter, which is enough in well-formed text: {"a":[1]}
    // counts 1, 2, 1, 0 and returns just past the last brace.
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        // Strings are skipped whole, so the bracket inside ["]"] does not change the depth.
        skip_string();
        continue;
      }
      ++pos_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return;
    }
  }

  // From the start of a member's key to the start of the next member's key.
  void skip_member() {
    skip_white_space();
    skip_string();
    skip_white_space();
    skip_byte();
    skip_white_space();
    skip_value();
    skip_white_space();
    // This passes the comma; white space after it stays, so callers skip it before they read a
    // position.
    skip_byte();
  }

  void skip_element() {
    skip_white_space();
    skip_value();
    skip_white_space();
    skip_byte();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A recursive-descent check of the JSON grammar that stops at the first fault.
class JsonChecker final {
 public:
  JsonChecker(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  std::optional<SyntaxFault> check() {
    if (!value(0)) return fault_;
    skip_white_space();
    if (pos_ != text_.size()) return SyntaxFault{pos_, "trailing characters"};
    return std::nullopt;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Plain char may be signed, and bytes from 0x80 up would then be negative and pass for control
  // characters in string().
  unsigned char byte() const { return static_cast<unsigned char>(text_[pos_]); }
  void skip_white_space() {
    while (!at_end() && is_white_space(text_[pos_])) ++pos_;
  }

  bool fail(std::size_t offset, std::string_view reason) {
    fault_ = SyntaxFault{offset, reason};
    return false;
  }

  // depth counts the containers already open around this value. The root has 0, so with a limit of
  // 128 the 129th nested bracket is the one refused.
  bool value(std::size_t depth) {
    skip_white_space();
    if (at_end()) return fail(pos_, "EOF while parsing a value");
    switch (text_[pos_]) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        if (text_[pos_] == '-' || is_digit(text_[pos_])) return number();
        return fail(pos_, "expected value");
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
      // Text that ends inside the word is reported at its end: "tru" gives EOF, while "trux" gives
      // "expected value" at the t.
      if (text_.size() - pos_ < word.size() && word.starts_with(text_.substr(pos_)))
        return fail(text_.size(), "EOF while parsing a value");
      return fail(pos_, "expected value");
    }
    // The byte after the word is not checked here. In "truex" the x is left to the caller, which
    // reports it as trailing or as a missing comma.
    pos_ += word.size();
    return true;
  }

  bool enter(std::size_t depth) {
    // The test comes before the move, so the fault points at the bracket itself; it also bounds
    // the recursion.
    if (depth > max_depth_) return fail(pos_, "recursion limit exceeded");
    ++pos_;
    skip_white_space();
    return true;
  }

  bool object(std::size_t depth) {
    if (!enter(depth)) return false;
    // Only an empty object may close here. After a comma the loop demands a key.
    if (!at_end() && text_[pos_] == '}') return ++pos_, true;
    while (true) {
      skip_white_space();
      if (at_end()) return fail(pos_, "EOF while parsing an object");
      if (text_[pos_] != '"') return fail(pos_, "key must be a string");
      if (!string()) return false;
      skip_white_space();
      if (at_end()) return fail(pos_, "EOF while parsing an object");
      if (text_[pos_] != ':') return fail(pos_, "expected `:`");
      ++pos_;
      if (!value(depth)) return false;
      const Next next = after_item('}', "expected `,` or `}`", "EOF while parsing an object");
      // Closed becomes true; Fault becomes false, with fault_ already set by after_item.
      if (next != Next::More) return next == Next::Closed;
    }
  }

  bool array(std::size_t depth) {
    if (!enter(depth)) return false;
    if (!at_end() && text_[pos_] == ']') return ++pos_, true;
    while (true) {
      if (!value(depth)) return false;
      const Next next = after_item(']', "expected `,` or `]`", "EOF while parsing a list");
      if (next != Next::More) return next == Next::Closed;
    }
  }

  enum class Next { More, Closed, Fault };

  // After a member or element: a comma followed by another one, or the close.
  Next after_item(char close, std::string_view expected, std::string_view eof) {
    skip_white_space();
    // fail is called for the fault it records; the comma operator drops its false and yields the
    // Next value.
    if (at_end()) return fail(pos_, eof), Next::Fault;
    if (text_[pos_] == close) return ++pos_, Next::Closed;
    if (text_[pos_] != ',') return fail(pos_, expected), Next::Fault;
    ++pos_;
    skip_white_space();
    // Checked here so that [1,] is reported at the bracket, offset 3, and not as a missing value.
    if (!at_end() && text_[pos_] == close) return fail(pos_, "trailing comma"), Next::Fault;
    return Next::More;
  }

  bool string() {
    ++pos_;
    while (true) {
      if (at_end()) return fail(pos_, "EOF while parsing a string");
      const unsigned char c = byte();
      if (c == '"') return ++pos_, true;
      if (c < 0x20)
        return fail(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8_sequence()) return false;
      } else {
        ++pos_;
      }
    }
  }

  std::optional<unsigned> hex4(std::size_t at) const {
    // The length is tested first because from_chars is given a pointer four bytes ahead.
    if (text_.size() - at < 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at, text_.data() + at + 4, value, 16);
    // from_chars stops at a byte that is not hexadecimal without an error: 12G4 gives 0x12, and
    // only the end test refuses it.
    if (error != std::errc() || end != text_.data() + at + 4) return std::nullopt;
    return value;
  }

  bool escape() {
    const std::size_t start = pos_;
    ++pos_;
    if (at_end()) return fail(pos_, "EOF while parsing a string");
    if (std::string_view("\"\\/bfnrt").find(text_[pos_]) != std::string_view::npos)
      return ++pos_, true;
    if (text_[pos_] != 'u') return fail(pos_, "invalid escape");
    const auto unit = hex4(pos_ + 1);
    if (!unit) return fail(pos_, "invalid escape");
    // Moves past the u and its four digits, to where the second half of a surrogate pair must
    // begin.
    pos_ += 5;
    // A low surrogate cannot come first, and a high one needs a low one right after it: D83D then
    // DE00 passes, D83D alone fails. These faults point at the first backslash.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail(start, "invalid unicode code point");
    if (*unit < 0xD800 || *unit > 0xDBFF) return true;
    const auto low = text_.substr(pos_, 2) == "\\u" ? hex4(pos_ + 2) : std::nullopt;
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail(start, "invalid unicode code point");
    pos_ += 6;
    return true;
  }

  // One multi-byte UTF-8 character: no overlong forms, no surrogates, nothing
  // above U+10FFFF.
  bool utf8_sequence() {
    const unsigned char lead = byte();
    std::size_t continuation = 0;
    // Only the second byte ever has narrower limits. Raising the low one for E0 and F0 rules out
    // overlong forms; lowering the high one for ED rules out surrogates, and for F4 values above
    // U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      // Stray continuation bytes 80 to BF, the overlong leads C0 and C1, and F5 upwards end here.
      return fail(pos_, "invalid UTF-8");
    }
    for (std::size_t i = 1; i <= continuation; ++i) {
      // A character cut off by the end of the text is reported at its lead byte, as pos_ moves
      // only after the whole sequence passes.
      if (pos_ + i >= text_.size()) return fail(pos_, "invalid UTF-8");
      const auto next = static_cast<unsigned char>(text_[pos_ + i]);
      const unsigned char low = i == 1 ? second_low : 0x80, high = i == 1 ? second_high : 0xBF;
      if (next < low || next > high) return fail(pos_, "invalid UTF-8");
    }
    pos_ += continuation + 1;
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    // An empty run is a failure, which is how "1." and "1e" are refused.
    return pos_ > start;
  }

  bool number() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    // A leading zero must stand alone: 0.5 and -0 pass, 01 does not.
    if (!at_end() && text_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(text_[pos_])) return fail(start, "invalid number");
    } else if (!digits()) {
      return fail(start, "invalid number");
    }
    // A fraction or exponent clears this, so 1e2 is judged as a double even though its value is
    // whole.
    bool integer = true;
    if (!at_end() && text_[pos_] == '.') {
      ++pos_;
      integer = false;
      if (!digits()) return fail(start, "invalid number");
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      integer = false;
      if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return fail(start, "invalid number");
    }
    if (!in_range(text_.substr(start, pos_ - start), integer))
      return fail(start, "number out of range");
    return true;
  }

  // A number must fit 64 bits as an integer or stay below the largest double,
  // as the parser requires (it reads wider integers as floats).
  static bool in_range(std::string_view number, bool integer) {
    if (integer && fits_64_bits(number)) return true;
    // Wide integers and floats pass only when they read as a finite double, so 1e999 is refused
    // although its grammar is right.
    const auto value = text::read_decimal(number);
    return value && std::isfinite(*value);
  }

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  SyntaxFault fault_;
};

}  // namespace

TextPosition position_at(std::string_view text, std::size_t offset) {
  TextPosition position;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.column = 1;
    } else {
      ++position.column;
    }
  }
  return position;
}

// Only the index of a step is used, not its key. In {"a":[1,22]}, member 0 then element 1 leads to
// offset 8, the start of 22; an empty path gives the start of the root.
std::size_t locate_in_json(std::string_view text, std::span<const JsonStep> path, bool at_key) {
  JsonSkipper skipper(text);
  skipper.skip_white_space();
  for (std::size_t step = 0; step < path.size(); ++step) {
    // Every step starts on the opening bracket of its container, so that byte is passed before
    // counting.
    skipper.skip_byte();
    if (!path[step].is_member) {
      for (std::size_t i = 0; i < path[step].index; ++i) skipper.skip_element();
      skipper.skip_white_space();
      continue;
    }
    for (std::size_t i = 0; i < path[step].index; ++i) skipper.skip_member();
    skipper.skip_white_space();
    // at_key matters only when the last step is a member; for an element the offset is that of the
    // value.
    if (at_key && step + 1 == path.size()) return skipper.at();
    skipper.skip_string();
    skipper.skip_white_space();
    skipper.skip_byte();
    skipper.skip_white_space();
  }
  return skipper.at();
}

std::optional<SyntaxFault> find_syntax_fault(std::string_view text, std::size_t max_depth) {
  // The reason views a string literal, so the fault stays valid after the checker is gone.
  return JsonChecker(text, max_depth).check();
}

}  // namespace kelvaro::platform::json
