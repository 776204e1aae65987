#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/wallet_accounts.hpp"

// What the wallet checks in a swap transaction that Jupiter built before it signs it: the
// transaction may only call the programs a swap uses, in the ways a swap uses them, and its
// priority fee must stay within the user's setting.
namespace kelvaro::trade::checks {

struct SwapProgram final {
  std::string_view name;     // as the refusal names it
  std::string_view address;  // base58
};

// Every program a swap transaction may call, beside the two mints it swaps between
// (jupiter::kWrappedSolMint, jupiter::kUsdtMint).
inline constexpr std::array<SwapProgram, 5> kSwapPrograms{{
    {"Compute Budget", kComputeBudgetProgram},
    {"System", kSystemProgram},
    {"Token", kTokenProgram},
    {"Associated Token Account", kAssociatedTokenProgram},
    {"Jupiter", kJupiterProgram},
}};

// Refuses every top-level instruction that is not part of a swap: a program outside
// kSwapPrograms; a Compute Budget instruction other than RequestHeapFrame, SetComputeUnitLimit,
// SetComputeUnitPrice and SetLoadedAccountsDataSizeLimit with exactly their data, or one of a
// kind given before; a System instruction other than a transfer from the wallet to its
// wrapped-SOL account (wrapped_lamports); a Token instruction other than SyncNative of the wallet's
// wrapped-SOL account, or a CloseAccount of that account that pays the wallet with the wallet as
// owner (unwraps); an Associated Token Account instruction other than a Create or
// CreateIdempotent that the wallet pays for an account of its own, with the System program as its
// account 4 and the Token or Token-2022 program as its account 5 (what it may open is
// check_account_creates'); a Jupiter instruction other than one of its eight routes
// with data that holds the route's arguments (read_jupiter_route). `message_accounts` holds every
// account of the message by its index, those it loads from lookup tables included (message_accounts
// of checks/lookup_tables), so that each rule sees an account by its address wherever the message
// names it; but an instruction that names the wallet or its wrapped-SOL or USDT account through a
// lookup table is refused whatever it does, since the rules trust those by their addresses and
// only the message's own keys are fixed by what the wallet signs. A program is always one of the
// message's own keys, as the decoder holds it. The error names the instruction's position, its
// program and its kind.
platform::Result<void> check_swap_instructions(
    const solana::SolanaTransaction& transaction,
    std::span<const solana::SolanaAddress> message_accounts, const WalletAccounts& accounts);

// An instruction as a refusal names it, by its program and its kind: "Token Approve", "System
// instruction 40", "Compute Budget SetComputeUnitPrice", "Jupiter route_with_token_ledger",
// "program {address}".
std::string instruction_kind(const solana::SolanaAddress& program_key,
                             const solana::CompiledInstruction& call);

// The priority fee in lamports of a transaction that passed check_swap_instructions, as the
// runtime charges it: ceil(price × units / 1,000,000), the price in micro-lamports from
// SetComputeUnitPrice (none is 0) and the units from SetComputeUnitLimit, held to 1,400,000.
// Without a unit limit the runtime gives each instruction units by its program's kind, which the
// transaction does not show, so a price without one has no fee that can be known: none. Jupiter's
// swaps carry a limit.
std::optional<std::uint64_t> priority_fee_lamports(const solana::SolanaTransaction& transaction);

// The priority fee, refused when it cannot be known or is above the user's most.
platform::Result<std::uint64_t> check_priority_fee(const solana::SolanaTransaction& transaction,
                                                   std::uint64_t max_priority_fee_lamports);

}  // namespace kelvaro::trade::checks
