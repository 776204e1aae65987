#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Protocol Buffers wire bytes built by hand, field by field, so a test states exactly what
// its message holds, malformed messages included.
namespace kelvaro::test_support {

std::string varint(std::uint64_t value);
// A field's key: its number and wire type (0 varint, 1 fixed 64, 2 length-delimited, 3 start
// group, 4 end group, 5 fixed 32; 6 and 7 do not exist).
std::string field_key(std::uint64_t field, unsigned wire_type);
std::string varint_field(std::uint64_t field, std::uint64_t value);
std::string length_field(std::uint64_t field, std::string_view bytes);
// The bytes written as hexadecimal digit pairs ("0a07...").
std::string from_hex(std::string_view hex);

}  // namespace kelvaro::test_support
