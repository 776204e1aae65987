#pragma once

#include <string_view>

namespace kelvaro::platform::text {

// Unicode's White_Space property: tabs and line breaks, the space, NEL, the no-break spaces,
// the typographic spaces of U+2000 to U+200A, the line and paragraph separators and the
// ideographic space.
bool is_white_space(char32_t code);

// The text without the white space at either end. Bytes that are not well-formed UTF-8 are
// not white space and stay.
std::string_view trim_white_space(std::string_view text);

}  // namespace kelvaro::platform::text
