#pragma once

#include <string>
#include <string_view>

namespace kelvaro::platform::text {

// One path segment of a URL, percent-encoded so that any text stays inside its segment:
// letters, digits and "-_~" stay, every other byte becomes %XX. A slash, "?" or "#" can then
// neither add segments nor start a query or fragment, and since "." is encoded too, the
// segment is never a dot segment that a client would resolve against its parent.
std::string encode_path_segment(std::string_view text);

}  // namespace kelvaro::platform::text
