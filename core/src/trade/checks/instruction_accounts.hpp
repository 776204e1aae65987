#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "solana/transaction.hpp"

// An instruction's accounts as the rules see them: by address, wherever the message names them
// (`accounts` holds every account of the message by index, message_accounts of
// checks/lookup_tables).
namespace kelvaro::trade::checks {

// The account at a position of the instruction; nothing when the instruction has no account
// there.
inline std::optional<solana::SolanaAddress> account_at(
    std::span<const solana::SolanaAddress> accounts, const solana::CompiledInstruction& call,
    std::size_t position) {
  if (position >= call.accounts.size()) return std::nullopt;
  const std::uint8_t index = call.accounts[position];
  if (index >= accounts.size()) return std::nullopt;
  return accounts[index];
}

inline bool is_account(std::span<const solana::SolanaAddress> accounts,
                       const solana::CompiledInstruction& call, std::size_t position,
                       const solana::SolanaAddress& expected) {
  return account_at(accounts, call, position) == expected;
}

}  // namespace kelvaro::trade::checks
