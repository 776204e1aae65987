#pragma once

#include <cstdint>
#include <string_view>

// The Solana token mints that the quote feed and the trades swap between.
namespace kelvaro::jupiter {

// Wrapped SOL, the mint Jupiter swaps SOL as.
inline constexpr std::string_view kWrappedSolMint = "So11111111111111111111111111111111111111112";
inline constexpr std::uint8_t kSolDecimals = 9;
// USDT on Solana.
inline constexpr std::string_view kUsdtMint = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";
inline constexpr std::uint8_t kUsdtDecimals = 6;
inline constexpr double kUsdtUnitsPerUsdt = 1'000'000.0;

// Where quotes are asked for.
inline constexpr std::string_view kQuotePath = "/swap/v1/quote";

}  // namespace kelvaro::jupiter
