#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jupiter/mints.hpp"
#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/trade_state.hpp"

// What the wallet checks before it signs a swap transaction that Jupiter built, and before it
// sends one: the transaction may only call the programs a swap uses, in the ways a swap uses
// them, and its simulated effect on the wallet must stay within the quote.
namespace kelvaro::trade {

struct SwapProgram final {
  std::string_view name;     // as the refusal names it
  std::string_view address;  // base58
};

// Every program a swap transaction may call, beside the two mints it swaps between
// (jupiter::kWrappedSolMint, jupiter::kUsdtMint).
inline constexpr std::array<SwapProgram, 5> kSwapPrograms{{
    {"Compute Budget", "ComputeBudget111111111111111111111111111111"},
    {"System", "11111111111111111111111111111111"},
    {"Token", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
    {"Associated Token Account", "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"},
    {"Jupiter", "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4"},
}};

// The wallet and its associated token accounts for wrapped SOL and for USDT.
struct WalletAccounts final {
  solana::SolanaAddress wallet{};
  solana::SolanaAddress wrapped_sol{};
  solana::SolanaAddress usdt{};
};
WalletAccounts wallet_accounts(const solana::SolanaAddress& wallet);

// Refuses, before anything is signed, every top-level instruction that is not part of a swap:
// a program outside kSwapPrograms; a System instruction other than a transfer from the wallet to
// its wrapped-SOL account; a Token instruction other than SyncNative, or a CloseAccount that pays
// the wallet with the wallet as owner. An account a rule must name that comes from a lookup table
// refuses the instruction. The error reads "swap transaction: instruction {} ({}) is not part of
// a swap; nothing was signed" with the instruction's position and its program and kind.
platform::Result<void> check_swap_instructions(const solana::SolanaTransaction& transaction,
                                               const WalletAccounts& accounts);

// The wallet's SOL and its USDT account, as the node shows them before or after the swap.
struct UsdtAccount final {
  std::uint64_t amount = 0;  // base units
  std::string owner;
  std::optional<std::string> delegate;
  bool operator==(const UsdtAccount&) const = default;
};
struct WalletState final {
  std::uint64_t lamports = 0;
  std::optional<UsdtAccount> usdt;  // none while the account does not exist
  bool operator==(const WalletState&) const = default;
};

// The wallet's state from an account list in the jsonParsed encoding, the wallet first and its
// USDT account second, as getMultipleAccounts and a simulation's "accounts" give them. A list
// of another shape fails with a text that names what is wrong.
platform::Result<WalletState> read_wallet_state(const nlohmann::json& accounts);

// The most a swap may spend, or the least it must bring, in the quote's own terms.
struct SwapLimits final {
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  // The quote's "otherAmountThreshold" in USDT base units: the least a sell receives, the most
  // a buy pays.
  std::uint64_t usdt_threshold = 0;
};

// Nothing when the simulated effect on the wallet stays within the limits, else the trade's
// failure text. A sell may spend at most its size and the fee allowance in SOL and must bring
// at least the threshold in USDT; a buy may spend at most the threshold in USDT and must bring
// at least its size less the fee allowance in SOL; after either, the USDT account must still be
// the wallet's, with no delegate. A simulation result without the wallet's accounts fails too.
std::optional<std::string> swap_effect_failure(const SwapLimits& limits, const WalletState& before,
                                               const nlohmann::json& simulation,
                                               const WalletAccounts& accounts);

}  // namespace kelvaro::trade
