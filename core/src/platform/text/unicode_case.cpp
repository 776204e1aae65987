#include "platform/text/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kelvaro::platform::text {
namespace {

// ICU measures texts in 32-bit lengths.
constexpr std::size_t kMaxPiece = std::numeric_limits<std::int32_t>::max() / 2;

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

void append_upper(std::string& out, std::string_view piece) {
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())));
  // The root locale: no language's own rules, such as the Turkish dotted capital I.
  wide.toUpper(icu::Locale::getRoot()).toUTF8String(out);
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  // Upper-casing maps each character on its own, so a text too long for ICU is mapped in
  // pieces cut before a character's first byte.
  while (!text.empty()) {
    std::size_t piece = std::min(text.size(), kMaxPiece);
    while (piece < text.size() && piece > 1 && is_continuation_byte(text[piece])) --piece;
    append_upper(upper, text.substr(0, piece));
    text.remove_prefix(piece);
  }
  return upper;
}

std::string ascii_lowered(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), ascii_lower);
  return lower;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

}  // namespace kelvaro::platform::text
