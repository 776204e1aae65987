#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "trade/quote_checks.hpp"
#include "trade/wallet_accounts.hpp"

// What the wallet checks in the simulated effect of a signed swap before it sends it: the swap
// must stay within the limits that the user's settings put on the quote, and leave every account
// of the wallet as much the wallet's as it was.
namespace kelvaro::trade {

// One token account as the node shows it in the jsonParsed encoding.
struct TokenAccount final {
  std::string mint;
  std::uint64_t amount = 0;  // base units
  std::uint8_t decimals = 0;
  std::string owner;
  std::optional<std::string> delegate;
  std::uint64_t delegated_amount = 0;  // base units; 0 without a delegate
  std::optional<std::string> close_authority;
  bool frozen = false;
  // Its rent, and for wrapped SOL also the SOL it wraps: the wallet's SOL as long as the
  // account is the wallet's.
  std::uint64_t lamports = 0;
  bool operator==(const TokenAccount&) const = default;
};

// The wallet account and its watched token accounts, as the node shows them before or after the
// swap.
struct WalletState final {
  std::uint64_t lamports = 0;
  // By address; none while the account does not exist.
  std::map<std::string, std::optional<TokenAccount>, std::less<>> tokens;
  // The program that owns the wallet account and the size of its data; an account that does not
  // exist counts as the System program's, without data.
  std::string owner{kSystemProgram};
  std::uint64_t space = 0;
  bool operator==(const WalletState&) const = default;
};

// The wallet's state from an account list in the jsonParsed encoding, one account for each of
// the addresses, the wallet first and token accounts after it, as getMultipleAccounts and a
// simulation's "accounts" give them. A list of another shape fails with a text that names what
// is wrong ("the USDT account ..." for the wallet's USDT account, "the node was asked for the
// wallet's 2 accounts and returned 3" for a list of another length); the USDT and wrapped-SOL
// accounts must hold their own mint ("the USDT account holds the mint {}, not USDT").
platform::Result<WalletState> read_wallet_state(const nlohmann::json& accounts,
                                                std::span<const std::string> addresses,
                                                const WalletAccounts& wallet);

// The trade's failure text when the simulation refuses the swap: "simulation: {what}; nothing was
// sent".
std::string unsent_because(std::string_view what);

// Nothing when the simulated effect on the wallet stays within the limits, else the trade's
// failure text.
// - The wallet account stays the System program's, without data.
// - The USDT account still exists, with no delegate.
// - Every watched token account that exists after the swap keeps the wallet as owner and gains
//   no close authority, no freeze and no delegate; a delegate it had may stay with no larger
//   amount.
// - Every other token account but the wrapped-SOL one still exists and holds at least what it
//   held (one that held nothing may be closed).
// - SOL is the lamports of the wallet and of every watched token account: a sell may spend at
//   most its size and the transaction's fee and must bring at least the limit in USDT; a buy may
//   spend at most the limit in USDT and must bring at least its size less the fee. Rent stays
//   the wallet's SOL in the accounts that stay its own, so it needs no allowance.
std::optional<std::string> swap_effect_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                               const WalletState& before, const WalletState& after,
                                               const WalletAccounts& accounts);

}  // namespace kelvaro::trade
