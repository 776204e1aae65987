#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvaro::platform::text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed sequence that starts at bytes[at], 0 when there is none.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// One character and the bytes it takes.
struct Utf8Char {
  char32_t code;
  std::size_t length;
};

// The character that starts at bytes[at]; nothing when no well-formed sequence starts there.
std::optional<Utf8Char> decode_utf8_at(std::string_view bytes, std::size_t at);

}  // namespace kelvaro::platform::text
