#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "solana/transaction.hpp"

// Solana addresses that are derived rather than held: program-derived addresses, such as an
// owner's associated token account.
namespace kelvaro::solana {

// The address of a base58 text: exactly 32 bytes once decoded.
platform::Result<SolanaAddress> solana_address(std::string_view base58);

// Whether the 32 bytes decode to a point of the Ed25519 curve, as the cluster decides it: the
// y coordinate is the low 255 bits reduced modulo 2^255 - 19, and x must exist. A point may have
// a small order or lie outside the prime-order group and still be on the curve.
bool is_on_curve(const SolanaAddress& address);

// The program-derived address of the seeds: the first bump seed from 255 down whose hash lies
// off the curve. Nothing when every bump lands on it, which never happens in practice.
std::optional<SolanaAddress> find_program_address(
    std::span<const std::span<const std::uint8_t>> seeds, const SolanaAddress& program);

}  // namespace kelvaro::solana
