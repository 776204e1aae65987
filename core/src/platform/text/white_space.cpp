/*
 * Trims a UTF-8 text in one forward pass that decodes each character and notes where the first one
 * to keep starts and the last one ends; the result is a view into the caller's text.
 */
#include "platform/text/white_space.hpp"

#include <algorithm>
#include <cstddef>

#include "platform/text/utf8.hpp"

namespace kelvaro::platform::text {

bool is_white_space(char32_t code) {
  switch (code) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  // The two start crossed, so a text of white space alone leaves begin >= end and gives an empty
  // view. " a " ends with 1 and 2.
  std::size_t begin = text.size();  // the first byte that is not white space
  std::size_t end = 0;              // just after the last one
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    // A malformed byte counts as one byte to keep, and decoding resumes at the next.
    const std::size_t length = decoded ? decoded->length : 1;
    if (!decoded || !is_white_space(decoded->code)) {
      begin = std::min(begin, at);
      end = at + length;
    }
    at += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace kelvaro::platform::text
