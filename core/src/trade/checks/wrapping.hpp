#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/checks/quote.hpp"
#include "trade/wallet_accounts.hpp"

// How a swap wraps the wallet's SOL and unwraps it again: a sell moves the SOL it swaps into the
// wallet's wrapped-SOL account before its route, and both sides close that account into the
// wallet after it, so the wallet's SOL stays SOL. `message_accounts` holds every account of the
// message by index (message_accounts of checks/lookup_tables).
namespace kelvaro::trade::checks {

// The lamports that a System Transfer from the wallet into its wrapped-SOL account wraps, read
// where the System program reads them (its four-byte kind, then the u64 amount); nothing for any
// other instruction, or a transfer with other data than those twelve bytes.
std::optional<std::uint64_t> wrapped_lamports(
    std::span<const solana::SolanaAddress> message_accounts,
    const solana::CompiledInstruction& call, const WalletAccounts& accounts);

// Whether the instruction is the Token program's CloseAccount of the wallet's wrapped-SOL account
// that pays the wallet, the wallet as the account's owner: the one that unwraps.
bool unwraps(std::span<const solana::SolanaAddress> message_accounts,
             const solana::CompiledInstruction& call, const WalletAccounts& accounts);

// Holds a transaction that passed check_swap_instructions and whose route is the instruction at
// `route_position` (check_route) to what its side wraps: the transfers into the wrapped-SOL
// account add up to no more than a sell's size (limits.size_lamports, the route's own input), a
// buy has none, and the account is closed into the wallet after the route and after every
// transfer. The error names what is wrapped or left wrapped.
platform::Result<void> check_wrapping(const solana::SolanaTransaction& transaction,
                                      std::span<const solana::SolanaAddress> message_accounts,
                                      const WalletAccounts& accounts, const SwapLimits& limits,
                                      std::size_t route_position);

}  // namespace kelvaro::trade::checks
