#include "trade/checks/wrapping.hpp"

#include <fmt/format.h>

#include "solana/little_endian.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/instruction_accounts.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using solana::little_endian;

constexpr std::uint32_t kSystemTransfer = 2;
constexpr std::size_t kTransferSize = 4 + 8;  // the u32 kind and the u64 lamports
constexpr std::uint8_t kTokenCloseAccount = 9;

bool calls(std::span<const solana::SolanaAddress> message_accounts,
           const solana::CompiledInstruction& call, const solana::SolanaAddress& program) {
  return message_accounts[call.program] == program;
}

Result<void> refused(std::string what) {
  return platform::fail("swap transaction: " + what);
}

}  // namespace

std::optional<std::uint64_t> wrapped_lamports(
    std::span<const solana::SolanaAddress> message_accounts,
    const solana::CompiledInstruction& call, const WalletAccounts& accounts) {
  static const solana::SolanaAddress system = known_address(kSystemProgram);
  if (!calls(message_accounts, call, system) || call.data.size() != kTransferSize ||
      little_endian(call.data, 0, 4) != kSystemTransfer)
    return std::nullopt;
  if (!is_account(message_accounts, call, 0, accounts.wallet) ||
      !is_account(message_accounts, call, 1, accounts.wrapped_sol))
    return std::nullopt;
  return little_endian(call.data, 4, 8);
}

// CloseAccount: the account, the destination, the owner. The Token program reads the kind alone.
bool unwraps(std::span<const solana::SolanaAddress> message_accounts,
             const solana::CompiledInstruction& call, const WalletAccounts& accounts) {
  static const solana::SolanaAddress token = known_address(kTokenProgram);
  return calls(message_accounts, call, token) && !call.data.empty() &&
         call.data[0] == kTokenCloseAccount &&
         is_account(message_accounts, call, 0, accounts.wrapped_sol) &&
         is_account(message_accounts, call, 1, accounts.wallet) &&
         is_account(message_accounts, call, 2, accounts.wallet);
}

// The SOL a sell wraps is what its route swaps; anything beyond it, or anything a buy wraps, would
// leave the wallet's native SOL short by that much once the route is done. And what stays in the
// wrapped-SOL account after the swap is SOL the wallet can only spend as wrapped SOL: the
// CloseAccount after the route gives it all back, the rent with it.
Result<void> check_wrapping(const solana::SolanaTransaction& transaction,
                            std::span<const solana::SolanaAddress> message_accounts,
                            const WalletAccounts& accounts, const SwapLimits& limits,
                            std::size_t route_position) {
  const std::span<const solana::CompiledInstruction> instructions = transaction.instructions();
  unsigned __int128 wrapped = 0;  // no sum of 64-bit amounts wraps around here
  std::optional<std::size_t> last_wrap;
  std::optional<std::size_t> last_close;
  for (std::size_t index = 0; index < instructions.size(); ++index) {
    if (const std::optional<std::uint64_t> lamports =
            wrapped_lamports(message_accounts, instructions[index], accounts)) {
      wrapped += *lamports;
      last_wrap = index;
    } else if (index > route_position && unwraps(message_accounts, instructions[index], accounts)) {
      last_close = index;
    }
  }
  const std::string wrapped_text = units_text(wrapped, 0);
  if (limits.side == TradeSide::Buy && wrapped != 0)
    return refused(fmt::format("a buy wraps no SOL, but it wraps {} lamports", wrapped_text));
  if (wrapped > limits.size_lamports)
    return refused(fmt::format("it wraps {} lamports, more than the {} the sell swaps",
                               wrapped_text, limits.size_lamports));
  if (!last_close)
    return refused(
        "it leaves the wallet's SOL wrapped: no CloseAccount of its wrapped-SOL account after the "
        "route");
  if (last_wrap && *last_wrap > *last_close)
    return refused(fmt::format(
        "it leaves the wallet's SOL wrapped: instruction {} wraps SOL after its last CloseAccount",
        *last_wrap));
  return {};
}

}  // namespace kelvaro::trade::checks
