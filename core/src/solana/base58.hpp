#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace kelvaro::solana {

// Base58 with the Bitcoin alphabet, as Solana writes addresses and signatures: each leading zero
// byte becomes a leading "1".
std::string base58_encode(std::span<const std::uint8_t> bytes);

// The bytes of a base58 text; fails on a character outside the alphabet. The message names the
// position only, never the text, which may be a secret.
platform::Result<std::vector<std::uint8_t>> base58_decode(std::string_view text);

}  // namespace kelvaro::solana
