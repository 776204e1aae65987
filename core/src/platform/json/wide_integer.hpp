#pragma once

#include <optional>
#include <string>
#include <string_view>

// JSON integers beyond 64 bits. The DOM parser refuses them, yet services
// write them where they mean a float (JavaScript prints every double from
// 2^64 up to 10^21 as plain digits), and one such value must not void a whole
// reply. They are given to the parser as floats of the same value instead.
namespace kelvaro::platform::json {

// Whether a JSON integer's text (an optional minus and digits) fits 64 bits:
// signed when negative, unsigned otherwise.
bool fits_64_bits(std::string_view integer);

// Copies the text into out with "e0" after every integer beyond 64 bits that
// stands outside a string, so that it parses as the float of the same value;
// every other byte is copied unchanged. False, with out unspecified, when the
// text holds no such integer.
bool write_wide_integers_as_floats(std::string_view text, std::string& out);

// The integer written at offset (an optional minus and digits not followed by
// a fraction or an exponent), or nothing when another value starts there.
std::optional<std::string_view> integer_text_at(std::string_view text, std::size_t offset);

}  // namespace kelvaro::platform::json
