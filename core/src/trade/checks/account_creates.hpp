#pragma once

#include <span>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/wallet_accounts.hpp"

// What the Associated Token Account Creates of a swap may open: the wallet's own associated
// accounts that its route uses, each fixed by the signed message itself.
namespace kelvaro::trade::checks {

// Holds every Create and CreateIdempotent of a transaction that passed check_swap_instructions
// (the wallet pays, the wallet owns, System and a token program named) to the account it opens
// (its account 1): one of the message's own keys, never an address loaded from a lookup table;
// the wallet's associated account of the mint and the token program it names (its accounts 3 and
// 5, read by address wherever the message names them: `message_accounts`, message_accounts of
// checks/lookup_tables); and an account that `route`, the swap's one route instruction
// (check_route), names among its own. The error names the instruction and the account.
platform::Result<void> check_account_creates(
    const solana::SolanaTransaction& transaction,
    std::span<const solana::SolanaAddress> message_accounts, const WalletAccounts& accounts,
    const solana::CompiledInstruction& route);

}  // namespace kelvaro::trade::checks
