#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.hpp"
#include "solana/ed25519.hpp"
#include "solana/transaction.hpp"
#include "trade/checks/quote.hpp"
#include "trade/wallet_accounts.hpp"

// The swap transaction as the wallet signs it.
namespace kelvaro::trade {

// The one text that is simulated, sent and re-sent, the signature it carries, and the recent
// blockhash that decides how long it can land.
struct SignedSwap final {
  std::string transaction;  // the wire format in standard base64 with padding
  std::string signature;    // the wallet's signature in base58, the transaction's id
  std::string blockhash;    // the message's recent blockhash in base58
  // The accounts the transaction carries: the most a simulation may ask the node about.
  std::size_t account_count = 0;
  // What the transaction pays the network: 5,000 lamports for each signature its message
  // requires, and its priority fee.
  std::uint64_t fee_lamports = 0;
  // The USDT limit that its route's program enforces, in base units, as the program computes it
  // (checks::route_limit): the least a sell brings, the most a buy pays.
  std::uint64_t route_usdt_limit = 0;
};

// Jupiter's transaction decoded; bytes that do not decode fail, marked as nothing signed.
platform::Result<solana::SolanaTransaction> decode_swap(std::span<const std::uint8_t> transaction);

// Checks that Jupiter's decoded transaction does nothing but swap, judging every account of its
// message by its address (`message_accounts`, read_swap_accounts), that its route is the one asked
// for, swaps between the wallet's own accounts and enforces no looser limit than `limits`, that it
// opens only the wallet's own accounts that its route uses, wraps no more SOL than it sells and
// unwraps it after the route, and that it pays no more priority fee than the user allows, drops
// the signatures it came with and signs its message with the wallet as the only signer. Each
// refusal is the error of the check that refused, or of the signer, marked as nothing signed.
platform::Result<SignedSwap> sign_swap(solana::SolanaTransaction transaction,
                                       std::span<const solana::SolanaAddress> message_accounts,
                                       const solana::Keypair& wallet,
                                       const WalletAccounts& accounts,
                                       const checks::SwapLimits& limits,
                                       std::uint64_t max_priority_fee_lamports);

// A signer's error as a trade reports it, under the step that failed.
platform::Error signing_error(const platform::Error& error);

}  // namespace kelvaro::trade
