#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trade/trade_state.hpp"

// The units a trade counts in. Exact amounts are whole base units (lamports, USDT's millionths),
// compared as integers; a double appears only where an amount is shown or sized by the user.
namespace kelvaro::trade {

inline constexpr double kLamportsPerSol = 1'000'000'000.0;

// The whole in basis points: slippage, price gaps and fees are shares of it.
inline constexpr std::uint64_t kBpsWhole = 10'000;

// 2^64, the first value beyond the 64-bit range; every double below it converts exactly.
inline constexpr double kBeyond64Bits = 18446744073709551616.0;

// The network's base fee for each signature a message requires.
inline constexpr std::uint64_t kLamportsPerSignature = 5'000;

// SOL a sell needs beside its size before it asks for a quote, since the fees are paid from the
// wallet's SOL. The simulation holds the swap to the transaction's own fee instead.
inline constexpr double kFeeReserveSol = 0.01;

// Both sides are sized in SOL: a sell is an exact-input swap into USDT, a buy an exact-output swap
// out of it, so the quote's USDT amount is the one the request did not fix.
std::string_view usdt_amount_member(TradeSide side);
std::string_view sol_amount_member(TradeSide side);

// A size in SOL as whole lamports, rounded half away from zero and held within 64 bits.
std::uint64_t lamports_of(double sol);

// Base units as a node writes them: decimal digits that fit 64 bits, without a sign, a point or
// an exponent; none for any other text.
std::optional<std::uint64_t> units_of(std::string_view digits);

// Base units in whole tokens, exactly: 123450000 with 5 decimals is "1234.50000".
std::string units_text(unsigned __int128 units, std::uint8_t decimals);

}  // namespace kelvaro::trade
