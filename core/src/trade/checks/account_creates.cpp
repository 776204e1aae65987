#include "trade/checks/account_creates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "solana/base58.hpp"
#include "trade/checks/instructions.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using solana::SolanaAddress;

// A Create's accounts: the payer, the new account, its owner, the mint, System, the token program.
constexpr std::size_t kOpenedAt = 1;
constexpr std::size_t kMintAt = 3;
constexpr std::size_t kTokenProgramAt = 5;

// The Associated Token Account program derives the new account's address from the owner, the
// token program and the mint as the chain loads them, and refuses any other account
// (process_create_associated_token_account: "Associated address does not match seed
// derivation", ProgramError::InvalidSeeds); it then asks that token program for the account's
// size, has the payer fund its rent and assigns the account to that program. Jupiter's swaps name
// the mint and the token program through its tables, which only the node reads: a node that shows
// the Token program where the chain's table holds a stranger's would have the wallet fund accounts
// of that program. Held to the address derived from what the rules read, the new account, a key
// that the signature fixes, makes any other reading of the tables derive another address on chain,
// and the Create fail there.
Result<void> check_create(const solana::SolanaTransaction& transaction,
                          std::span<const SolanaAddress> message_accounts,
                          const WalletAccounts& accounts, const solana::CompiledInstruction& call,
                          std::size_t position, const solana::CompiledInstruction& route) {
  const auto refused = [&](std::string what) {
    return platform::fail(
        fmt::format("swap transaction: instruction {} ({}) opens {}", position,
                    instruction_kind(transaction.account_keys()[call.program], call), what));
  };
  const std::uint8_t index = call.accounts[kOpenedAt];
  const std::string opened = solana::base58_encode(message_accounts[index]);
  if (index >= transaction.account_keys().size())
    return refused(opened + " through a lookup table, not as one of the message's own keys");
  const SolanaAddress& mint = message_accounts[call.accounts[kMintAt]];
  const SolanaAddress& program = message_accounts[call.accounts[kTokenProgramAt]];
  if (associated_account(accounts.wallet, program, mint) != message_accounts[index])
    return refused(fmt::format(
        "{}, not the wallet's associated account of the mint {} under the program {} it names",
        opened, solana::base58_encode(mint), solana::base58_encode(program)));
  // A route may open an account it swaps through, as a middle token's; any other would only lock
  // the rent of an account the swap never uses.
  if (std::ranges::find(route.accounts, index) == route.accounts.end())
    return refused(opened + ", an account its route does not use");
  return {};
}

}  // namespace

Result<void> check_account_creates(const solana::SolanaTransaction& transaction,
                                   std::span<const SolanaAddress> message_accounts,
                                   const WalletAccounts& accounts,
                                   const solana::CompiledInstruction& route) {
  static const SolanaAddress associated_program = known_address(kAssociatedTokenProgram);
  const std::span<const solana::CompiledInstruction> calls = transaction.instructions();
  for (std::size_t position = 0; position < calls.size(); ++position) {
    if (transaction.account_keys()[calls[position].program] != associated_program) continue;
    if (Result<void> held =
            check_create(transaction, message_accounts, accounts, calls[position], position, route);
        !held)
      return held;
  }
  return {};
}

}  // namespace kelvaro::trade::checks
