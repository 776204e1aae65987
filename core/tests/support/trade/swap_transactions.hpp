#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "jupiter/swap.hpp"
#include "solana/ed25519.hpp"

namespace kelvaro::test_support {

// The data of a Jupiter route_v2 (exact-in) or exact_out_route_v2 (exact-out) with these
// arguments, no platform fee, no positive slippage and a route plan of one step.
std::vector<std::uint8_t> route_v2_data(jupiter::SwapMode mode, std::uint64_t fixed_amount,
                                        std::uint64_t quoted_amount, std::uint16_t slippage_bps);
// The honest route of a quote reply: its mode, the amount it fixed, its quoted other amount and
// its slippage.
std::vector<std::uint8_t> route_of_quote(const nlohmann::json& quote);

// A version-0 swap transaction as Jupiter hands it out: one zeroed signature slot per signer,
// the signers first among the keys (the first pays the fees), then Jupiter's program, one
// instruction of it over them with this route data and one address-table lookup.
std::vector<std::uint8_t> unsigned_swap_transaction(
    const std::vector<solana::Keypair::PublicKey>& signers, const std::vector<std::uint8_t>& route);

}  // namespace kelvaro::test_support
