#pragma once

#include <string>
#include <string_view>

namespace kelvaro::platform::text {

// The full Unicode upper case of a UTF-8 text, by the language-neutral mapping: one character
// may become several (the sharp s becomes SS), and the length may change. A sequence that is
// not valid UTF-8 becomes U+FFFD.
std::string unicode_upper(std::string_view text);

// ASCII letters only, whatever the process's locale: for the names of protocols, schemes, headers
// and settings, and for symbols compared but for case.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lowered(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace kelvaro::platform::text
