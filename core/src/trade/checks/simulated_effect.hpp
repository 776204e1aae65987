#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trade/checks/quote.hpp"
#include "trade/wallet_accounts.hpp"
#include "trade/wallet_state.hpp"

// What the wallet checks in the simulated effect of a signed swap before it sends it: the swap
// must stay within the limits that the user's settings put on the quote, and leave every account
// of the wallet as much the wallet's as it was.
namespace kelvaro::trade::checks {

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

}  // namespace kelvaro::trade::checks
