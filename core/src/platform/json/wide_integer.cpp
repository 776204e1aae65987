#include "platform/json/wide_integer.hpp"

#include <charconv>
#include <cstdint>

namespace kelvaro::platform::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether a value may begin right after c: white space, the start of a
// container, a member's colon or a separator.
bool ends_previous_token(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '[' || c == '{' || c == ':' ||
         c == ',';
}

bool ends_number(std::string_view text, std::size_t at) {
  return at == text.size() || ends_previous_token(text[at]) || text[at] == ']' || text[at] == '}';
}

// The length of the optional minus and digits at offset.
std::size_t integer_length(std::string_view text, std::size_t offset) {
  std::size_t at = offset;
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at == digits ? 0 : at - offset;
}

// Whether the integer at offset, of that length, is a whole JSON integer
// token (no leading zero, nothing glued to it) beyond 64 bits.
bool is_wide_integer_token(std::string_view text, std::size_t offset, std::size_t length) {
  const std::string_view integer = text.substr(offset, length);
  const std::string_view digits = integer.substr(integer.front() == '-' ? 1 : 0);
  if (digits.empty() || (digits.front() == '0' && digits.size() > 1)) return false;
  return ends_number(text, offset + length) && !fits_64_bits(integer);
}

}  // namespace

bool fits_64_bits(std::string_view integer) {
  auto reads_whole = [&](auto value) {
    const char* end = integer.data() + integer.size();
    const auto read = std::from_chars(integer.data(), end, value);
    return read.ec == std::errc() && read.ptr == end;
  };
  if (!integer.empty() && integer.front() == '-') return reads_whole(std::int64_t{0});
  return reads_whole(std::uint64_t{0});
}

bool write_wide_integers_as_floats(std::string_view text, std::string& out) {
  out.clear();
  bool widened = false;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (in_string) {
      const std::size_t step = c == '\\' && at + 1 < text.size() ? 2 : 1;
      in_string = c != '"';
      out.append(text.substr(at, step));
      at += step;
      continue;
    }
    const std::size_t length =
        (c == '-' || is_digit(c)) && (at == 0 || ends_previous_token(text[at - 1]))
            ? integer_length(text, at)
            : 0;
    if (length == 0) {
      in_string = c == '"';
      out.push_back(c);
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    if (is_wide_integer_token(text, at, length)) {
      out.append("e0");
      widened = true;
    }
    at += length;
  }
  return widened;
}

std::optional<std::string_view> integer_text_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return std::nullopt;
  const std::size_t length = integer_length(text, offset);
  if (length == 0 || !ends_number(text, offset + length)) return std::nullopt;
  return text.substr(offset, length);
}

}  // namespace kelvaro::platform::json
