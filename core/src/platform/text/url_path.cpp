/*
 * Percent-encodes a text byte by byte, so a UTF-8 character of several bytes becomes one %XX for
 * each of them.
 */
#include "platform/text/url_path.hpp"

namespace kelvaro::platform::text {
namespace {

bool stays_in_segment(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '~';
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  // Taken as unsigned char so that c >> 4 stays a valid index into hex for bytes from 0x80 up:
  // 0xE9 becomes %E9.
  for (unsigned char c : text) {
    if (stays_in_segment(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0x0F];
    }
  }
  return encoded;
}

}  // namespace kelvaro::platform::text
