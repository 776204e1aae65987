#pragma once

#include <string>
#include <string_view>

namespace kelvaro::platform::text {

// The full Unicode upper case of a UTF-8 text, by the language-neutral mapping: one character
// may become several (the sharp s becomes SS), and the length may change. A sequence that is
// not valid UTF-8 becomes U+FFFD.
std::string unicode_upper(std::string_view text);

}  // namespace kelvaro::platform::text
