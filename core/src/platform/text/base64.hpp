#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace kelvaro::platform::text {

// Standard base64 (RFC 4648: "+" and "/", "=" padding), as Solana nodes and Jupiter carry
// transactions.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes of a standard base64 text with its padding; anything else (another alphabet, a
// missing "=", a line break, text after the padding) fails, naming the position only.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kelvaro::platform::text
