#pragma once

#include <cstdint>
#include <vector>

#include "solana/ed25519.hpp"

namespace kelvaro::testing {

// A version-0 swap transaction as Jupiter hands it out: one zeroed signature slot per signer,
// the signers first among the keys (the first pays the fees), then Jupiter's program, one
// instruction of it over them and one address-table lookup.
std::vector<std::uint8_t> unsigned_swap_transaction(
    const std::vector<solana::Keypair::PublicKey>& signers);

}  // namespace kelvaro::testing
