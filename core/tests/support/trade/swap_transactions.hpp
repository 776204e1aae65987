#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

#include "jupiter/swap.hpp"
#include "solana/ed25519.hpp"

namespace kelvaro::test_support {

// The data of a Jupiter route_v2 (exact-in) or exact_out_route_v2 (exact-out) with these
// arguments and no platform fee, its plan through two exchanges that the first layout's table of
// swaps does not know.
std::vector<std::uint8_t> route_v2_data(jupiter::SwapMode mode, std::uint64_t fixed_amount,
                                        std::uint64_t quoted_amount, std::uint16_t slippage_bps,
                                        std::uint16_t positive_slippage_bps = 0);
// The same route in the first layout, route or exact_out_route: the plan through those exchanges
// first, then the arguments, so that it does not read past the plan's first step.
std::vector<std::uint8_t> route_v1_data(jupiter::SwapMode mode, std::uint64_t fixed_amount,
                                        std::uint64_t quoted_amount, std::uint16_t slippage_bps);
// The honest route of a quote reply, as Jupiter builds it: its mode, the amount it fixed, its
// quoted other amount and its slippage, in the second layout when the quote was asked for V2
// instructions (its plan in bps) and in the first otherwise.
std::vector<std::uint8_t> route_of_quote(const nlohmann::json& quote);

// A version-0 swap transaction as Jupiter hands it out: one zeroed signature slot per signer,
// the signers first among the keys (the first pays the fees), then Jupiter's program, one
// instruction of it over them with this route data and one address-table lookup.
std::vector<std::uint8_t> unsigned_swap_transaction(
    const std::vector<solana::Keypair::PublicKey>& signers, const std::vector<std::uint8_t>& route);

}  // namespace kelvaro::test_support
