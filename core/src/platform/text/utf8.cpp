/*
 * Checks and decodes UTF-8. The rules for a well-formed sequence stand in utf8_sequence_length()
 * alone; decode_utf8_at() extracts bits only after it has accepted the sequence, and
 * is_valid_utf8() steps through a text by the lengths it returns.
 */
#include "platform/text/utf8.hpp"

#include <cstddef>

namespace kelvaro::platform::text {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

// `at` must be below bytes.size(), since the lead byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The lead byte may narrow the range of the second byte; later bytes may be any continuation
  // byte.
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // overlong
    if (lead == 0xED) second_max = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // overlong
    if (lead == 0xF4) second_max = 0x8F;  // above U+10FFFF
  } else {
    // A continuation byte, 0xC0 or 0xC1 (overlong), or a lead above 0xF4.
    return 0;
  }
  // Must precede the reads below, as a sequence may be cut off by the end of the text.
  if (bytes.size() - at < length) return 0;
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  if (second < second_min || second > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(bytes[at + i]))) return 0;
  }
  return length;
}

std::optional<Utf8Char> decode_utf8_at(std::string_view bytes, std::size_t at) {
  const std::size_t length = utf8_sequence_length(bytes, at);
  if (length == 0) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[at]);
  // The lead byte keeps 7, 5, 4 or 3 payload bits; each continuation byte 6.
  constexpr unsigned char lead_masks[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // E2 82 AC: the lead gives 2, then 2 * 64 + 2 = 0x82, then 0x82 * 64 + 0x2C = 0x20AC.
  char32_t code = lead & lead_masks[length];
  for (std::size_t i = 1; i < length; ++i)
    code = (code << 6) | (static_cast<unsigned char>(bytes[at + i]) & 0x3F);
  return Utf8Char{code, length};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto length = utf8_sequence_length(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace kelvaro::platform::text
