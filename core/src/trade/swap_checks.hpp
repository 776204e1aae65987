#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jupiter/mints.hpp"
#include "jupiter/swap.hpp"
#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/trade_state.hpp"

// What the wallet checks before it signs a swap transaction that Jupiter built, and before it
// sends one: the transaction may only call the programs a swap uses, in the ways a swap uses
// them, its priority fee must stay within the user's setting, and its simulated effect on every
// account of the wallet must stay within the limits that the user's slippage setting puts on the
// quoted amount.
namespace kelvaro::trade {

struct SwapProgram final {
  std::string_view name;     // as the refusal names it
  std::string_view address;  // base58
};

inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";

// Every program a swap transaction may call, beside the two mints it swaps between
// (jupiter::kWrappedSolMint, jupiter::kUsdtMint).
inline constexpr std::array<SwapProgram, 5> kSwapPrograms{{
    {"Compute Budget", "ComputeBudget111111111111111111111111111111"},
    {"System", "11111111111111111111111111111111"},
    {"Token", kTokenProgram},
    {"Associated Token Account", "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL"},
    {"Jupiter", "JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4"},
}};

// The second token program: a wallet may hold accounts of it, a swap may not call it.
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";

// The wallet and its associated token accounts for wrapped SOL and for USDT.
struct WalletAccounts final {
  solana::SolanaAddress wallet{};
  solana::SolanaAddress wrapped_sol{};
  solana::SolanaAddress usdt{};
};
WalletAccounts wallet_accounts(const solana::SolanaAddress& wallet);

// Refuses, before anything is signed, every top-level instruction that is not part of a swap:
// a program outside kSwapPrograms; a Compute Budget instruction other than RequestHeapFrame,
// SetComputeUnitLimit, SetComputeUnitPrice and SetLoadedAccountsDataSizeLimit with exactly their
// data, or one of a kind given before; a System instruction other than a transfer from the wallet
// to its wrapped-SOL account; a Token instruction other than SyncNative, or a CloseAccount that
// pays the wallet with the wallet as owner. An account a rule must name that comes from a lookup
// table refuses the instruction. The error reads "swap transaction: instruction {} ({}) is not
// part of a swap; nothing was signed" with the instruction's position and its program and kind.
platform::Result<void> check_swap_instructions(const solana::SolanaTransaction& transaction,
                                               const WalletAccounts& accounts);

// The priority fee in lamports of a transaction that passed check_swap_instructions, as the
// runtime charges it: ceil(price × units / 1,000,000), the price in micro-lamports from
// SetComputeUnitPrice (none is 0) and the units from SetComputeUnitLimit, else 200,000 for every
// instruction that is not a Compute Budget one; the units are held to 1,400,000 either way.
std::uint64_t priority_fee_lamports(const solana::SolanaTransaction& transaction);

// Refuses a priority fee above the user's most: "swap transaction: its priority fee of {}
// lamports is above max_priority_fee_lamports = {}; nothing was signed".
platform::Result<void> check_priority_fee(const solana::SolanaTransaction& transaction,
                                          std::uint64_t max_priority_fee_lamports);

// The most a swap may spend, or the least it must bring, in the user's own terms.
struct SwapLimits final {
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  // In USDT base units, from the quoted amount and the slippage setting: the least a sell
  // receives, floor(outAmount × (10,000 − bps) / 10,000); the most a buy pays,
  // ceil(inAmount × (10,000 + bps) / 10,000).
  std::uint64_t usdt_limit = 0;
};

// Checks that the quote answers what was asked ("inputMint", "outputMint", "swapMode", and the
// amount the request fixed: "inAmount" of an exact-input swap, "outAmount" of an exact-output
// one) and that its "otherAmountThreshold" is no looser than the limit computed from its own
// amount and the slippage that was asked; gives that limit. A difference fails with "quote: {}
// is {}, not the {} that was asked; nothing was signed", a looser threshold with "quote:
// otherAmountThreshold {} allows more than max_slippage_bps = {}; nothing was signed", and a
// member that is missing or unreadable with "quote has no {}".
platform::Result<SwapLimits> quote_limits(const nlohmann::json& quote,
                                          const jupiter::QuoteQuery& asked, TradeSide side,
                                          double size_sol);

// One token account as the node shows it in the jsonParsed encoding.
struct TokenAccount final {
  std::string mint;
  std::uint64_t amount = 0;  // base units
  std::uint8_t decimals = 0;
  std::string owner;
  std::optional<std::string> delegate;
  bool operator==(const TokenAccount&) const = default;
};

// The wallet's SOL and its watched token accounts, as the node shows them before or after the
// swap.
struct WalletState final {
  std::uint64_t lamports = 0;
  // By address; none while the account does not exist.
  std::map<std::string, std::optional<TokenAccount>, std::less<>> tokens;
  bool operator==(const WalletState&) const = default;
};

// The wallet's state from an account list in the jsonParsed encoding, one account for each of
// the addresses, the wallet first and token accounts after it, as getMultipleAccounts and a
// simulation's "accounts" give them. A list of another shape fails with a text that names what
// is wrong ("the USDT account ..." for the wallet's USDT account).
platform::Result<WalletState> read_wallet_state(const nlohmann::json& accounts,
                                                std::span<const std::string> addresses,
                                                const WalletAccounts& wallet);

// The trade's failure text when the simulation refuses the swap: "simulation: {what}; nothing was
// sent".
std::string unsent_because(std::string_view what);

// Nothing when the simulated effect on the wallet stays within the limits, else the trade's
// failure text. The USDT account must still be the wallet's, with no delegate. Every other
// watched token account must keep the wallet as owner and gain no delegate, and, but for the
// wrapped-SOL account, still exist and hold at least what it held (one that held nothing may be
// closed). SOL is the wallet's lamports and the tokens of its wrapped-SOL account: a sell may
// spend at most its size and the fee allowance and must bring at least the limit in USDT; a buy
// may spend at most the limit in USDT and must bring at least its size less the fee allowance.
std::optional<std::string> swap_effect_failure(const SwapLimits& limits, const WalletState& before,
                                               const WalletState& after,
                                               const WalletAccounts& accounts);

}  // namespace kelvaro::trade
