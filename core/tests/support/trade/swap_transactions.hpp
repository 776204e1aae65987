#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "jupiter/swap.hpp"
#include "platform/error.hpp"
#include "solana/ed25519.hpp"
#include "solana/lookup_table.hpp"
#include "solana/transaction.hpp"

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

// A lookup table account's data as the Address Lookup Table program lays it out: the state of a
// table, the deactivation slot, the last extension's slot and start index, no authority, then the
// addresses.
std::vector<std::uint8_t> lookup_table_data(
    const std::vector<solana::SolanaAddress>& addresses,
    std::uint64_t deactivation_slot = solana::kTableNeverDeactivated);

// The lookup table of the honest swap, as Jupiter's tables hold the accounts every swap names: a
// pool's account, the System and Token programs, and the wrapped-SOL and USDT mints.
solana::SolanaAddress honest_swap_table();
std::vector<solana::SolanaAddress> honest_swap_table_addresses();

// Every account of a transaction's message by index, its lookups read from honest_swap_table().
platform::Result<std::vector<solana::SolanaAddress>> honest_swap_accounts(
    const solana::SolanaTransaction& transaction);

// A version-0 swap transaction as Jupiter hands it out for a buy or a sell of `owner` (the first
// signer unless told): one zeroed signature slot per signer, the signers first among the keys (the
// first pays the fees), the owner when it is none of them, its wrapped-SOL and USDT accounts, a
// pool's account and the programs; then the wrapped-SOL account's CreateIdempotent paid by the
// owner, whose mint and System program come from honest_swap_table(), a route of Jupiter's program
// with this data and the accounts its kind names for the side its mode serves (the mints from the
// table), and the CloseAccount that unwraps the wrapped SOL into the owner.
std::vector<std::uint8_t> unsigned_swap_transaction(
    const std::vector<solana::Keypair::PublicKey>& signers, const std::vector<std::uint8_t>& route,
    std::optional<solana::Keypair::PublicKey> owner = std::nullopt);

}  // namespace kelvaro::test_support
