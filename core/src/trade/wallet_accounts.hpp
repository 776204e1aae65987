#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "solana/transaction.hpp"

// The programs a swap and a wallet's token accounts deal with, and the wallet's own accounts.
namespace kelvaro::trade {

inline constexpr std::string_view kComputeBudgetProgram =
    "ComputeBudget111111111111111111111111111111";
inline constexpr std::string_view kSystemProgram = "11111111111111111111111111111111";
inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
// The second token program: a wallet may hold accounts of it, a swap may not call it.
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
inline constexpr std::string_view kAssociatedTokenProgram =
    "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
inline constexpr std::string_view kJupiterProgram = "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4";

// An address that is a constant of the source; a bad one is a fault of the build and throws.
solana::SolanaAddress known_address(std::string_view base58);

// The wallet's associated token account of a mint under a token program, as the Associated Token
// Account program derives it: the program address of the seeds wallet, token program and mint.
// Nothing when no bump seed gives one, which never happens in practice.
std::optional<solana::SolanaAddress> associated_account(const solana::SolanaAddress& wallet,
                                                        const solana::SolanaAddress& token_program,
                                                        const solana::SolanaAddress& mint);

// The wallet and its associated token accounts for wrapped SOL and for USDT.
struct WalletAccounts final {
  solana::SolanaAddress wallet{};
  solana::SolanaAddress wrapped_sol{};
  solana::SolanaAddress usdt{};
};
WalletAccounts wallet_accounts(const solana::SolanaAddress& wallet);

// The same accounts as the node names them, in base58.
struct WalletAddresses final {
  std::string wallet;
  std::string wrapped_sol;
  std::string usdt;
};
WalletAddresses wallet_addresses(const WalletAccounts& accounts);

}  // namespace kelvaro::trade
