/*
 * Appends values to a caller's string as JSON: booleans, numbers, texts and a gate badge. The
 * header's templates take records, lists and variants apart and end in these overloads, which
 * append and never clear, so whoever opened an object or a list also closes it. Texts are scanned
 * as UTF-8 and repaired on the way, because a single bad byte would spoil the whole JSON text. One
 * function goes the other way and reads a plain or tagged number from a parsed element.
 */
#include "copier/view_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvaro::app {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void write_unicode_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code >> shift) & 0xf];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (byte(i) & 0xc0) == 0x80;
  };
  // Byte 0 is read without a size check, so `text` must not be empty; the text writer tests for
  // that just before its call.
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are left out since they could only begin overlong forms of ASCII. Like a stray
  // continuation byte, they fall through to 0.
  if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xe0 && byte(1) < 0xa0) return 0;   // overlong
    if (lead == 0xed && byte(1) >= 0xa0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xf0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xf4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

template <class Number>
void append_chars(std::string& out, Number value) {
  // The longest double in shortest form takes 24 characters and a 64-bit integer at most 20, so 32
  // always suffice and the error code needs no look. No terminator is written; the end is
  // `done.ptr`.
  char buffer[32];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, done.ptr);
}

// Bytes that go into a JSON text as they are: printable ASCII but the quote
// and the backslash.
bool is_plain(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

void write_escaped_char(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        write_unicode_escape(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
  }
}

}  // namespace

void write_view_json(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void write_view_json(std::string& out, double value) {
  // Both tests must come before `append_chars`, which would write a bare nan or inf that no JSON
  // parser takes.
  if (std::isnan(value)) {
    out += R"({"$float":"NaN"})";
  } else if (std::isinf(value)) {
    out += value > 0 ? R"({"$float":"inf"})" : R"({"$float":"-inf"})";
  } else {
    // The shortest text that reads back as the same number; -0 stays "-0".
    append_chars(out, value);
  }
}

std::optional<double> read_view_float(simdjson::dom::element value) {
  double number = 0;
  // An integer such as 5 passes here too, since simdjson converts it to a double.
  if (value.get_double().get(number) == simdjson::SUCCESS) return number;
  simdjson::dom::object object;
  std::string_view tag;
  // The size test refuses an object with further members beside the tag. The tag's case counts:
  // "nan" gives nothing.
  if (value.get_object().get(object) == simdjson::SUCCESS && object.size() == 1 &&
      object["$float"].get_string().get(tag) == simdjson::SUCCESS) {
    if (tag == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (tag == "inf") return std::numeric_limits<double>::infinity();
    if (tag == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

void write_view_json(std::string& out, const model::GateBadge& value) {
  out += '{';
  // The state's members are written without braces so that they share one object with the badge's
  // texts: {"kind":1,...,"label":"...","text":"..."}.
  view_json_detail::write_variant_members(out, value.state);
  out += ",\"label\":";
  write_view_json(out, value.label);
  out += ",\"text\":";
  write_view_json(out, value.text);
  out += '}';
}

void write_view_json_integer(std::string& out, long long value) {
  append_chars(out, value);
}

void write_view_json_integer(std::string& out, unsigned long long value) {
  append_chars(out, value);
}

void write_view_json(std::string& out, std::string_view value) {
  out += '"';
  while (!value.empty()) {
    // A run of plain bytes is appended in one go; the byte that ends it is then handled alone or
    // with its sequence.
    std::size_t plain = 0;
    while (plain < value.size() && is_plain(value[plain])) ++plain;
    out.append(value.substr(0, plain));
    value.remove_prefix(plain);
    if (value.empty()) break;
    const std::size_t length = utf8_sequence_length(value);
    // Only one byte is skipped, so a good character right after a bad byte survives: e2 41 gives
    // U+FFFD and "A", while a cut-off e2 82 gives U+FFFD twice.
    if (length == 0) {
      out += "\xef\xbf\xbd";
      value.remove_prefix(1);
    } else if (length == 1) {
      write_escaped_char(out, value[0]);
      value.remove_prefix(1);
    } else {
      // U+2028 and U+2029 end a line in older script engines; keep them escaped.
      if (length == 3 && value.substr(0, 2) == "\xe2\x80" &&
          (value[2] == '\xa8' || value[2] == '\xa9')) {
        write_unicode_escape(out, value[2] == '\xa8' ? 0x2028 : 0x2029);
      } else {
        out.append(value.substr(0, length));
      }
      value.remove_prefix(length);
    }
  }
  out += '"';
}

}  // namespace kelvaro::app
