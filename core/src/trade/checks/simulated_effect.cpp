/*
 * Compares the wallet before a swap with the wallet as the simulation leaves it, and returns the
 * text of the first broken rule or nothing. Control enters at swap_effect_failure, which runs the
 * account rules and then the amount rules of the trade's side. The rule functions share one
 * convention: an empty optional means the rule holds, and a text from unsent_because ends the
 * check. Amount limits are compared by adding to both sides in 128 bits, because the values are
 * unsigned and a subtraction could wrap.
 */
#include "trade/checks/simulated_effect.hpp"

#include <fmt/format.h>

#include <utility>

#include "jupiter/mints.hpp"
#include "platform/text/number_text.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/failure_texts.hpp"

namespace kelvaro::trade::checks {
namespace {

// Sums of balances, wide enough that no sum of 64-bit balances wraps.
using Wide = unsigned __int128;

// --- Amounts in the failure texts ---------------------------------------------------------------

// `plus` − `minus` in whole tokens, with a sign when it is below 0.
std::string difference_text(Wide plus, Wide minus, std::uint8_t decimals) {
  // The larger value always comes first, so the unsigned subtraction cannot wrap: plus 3 and minus
  // 5 give "-" and the text of 2 units.
  return plus >= minus ? units_text(plus - minus, decimals)
                       : "-" + units_text(minus - plus, decimals);
}

// --- The rules
// ------------------------------------------------------------------------------------

const std::optional<TokenAccount>& token_at(const WalletState& state, std::string_view address) {
  // The result is a reference, so the empty value must outlive the call. An address missing from
  // the map and one stored without an account look the same to callers.
  static const std::optional<TokenAccount> none;
  const auto found = state.tokens.find(address);
  return found == state.tokens.end() ? none : found->second;
}

// Only the state after the swap matters here. On Solana the owning program alone may take lamports
// out of an account, and a System transfer cannot spend from an account that carries data, so
// either change would lock the wallet out of its SOL.
std::optional<std::string> wallet_account_failure(const WalletState& after) {
  if (after.owner != kSystemProgram)
    return unsent_because(
        fmt::format("the swap would give the wallet account to the program {}", after.owner));
  if (after.space != 0)
    return unsent_because(
        fmt::format("the swap would give the wallet account {} bytes of data", after.space));
  return std::nullopt;
}

// A delegate may stay only where the wallet allowed it before, for no more than it allowed; the
// USDT account may have none at all.
bool delegate_allowed(const TokenAccount& after, const std::optional<TokenAccount>& before,
                      bool usdt) {
  if (!after.delegate) return true;
  // With 100 allowed before, the same delegate passes at 60 or 100 and fails at 101. Another
  // delegate fails at any amount, and so does one on an account that did not exist before.
  return !usdt && before && before->delegate == after.delegate &&
         after.delegated_amount <= before->delegated_amount;
}

// The wallet's account of `name` ("USDT", or its mint) at `address` stays the wallet's: the same
// owner, and no delegate, close authority or freeze that was not there before.
std::optional<std::string> authority_failure(std::string_view address, const TokenAccount& after,
                                             const std::optional<TokenAccount>& before,
                                             const WalletAddresses& at) {
  const bool usdt = address == at.usdt;
  const std::string_view name = usdt ? std::string_view("USDT") : std::string_view(after.mint);
  if (after.owner != at.wallet)
    return unsent_because(fmt::format("the swap would give the wallet's {} account {} to {}", name,
                                      address, after.owner));
  if (!delegate_allowed(after, before, usdt))
    return unsent_because(fmt::format("the swap would let {} spend the wallet's {} account {}",
                                      *after.delegate, name, address));
  // Losing a close authority passes, as does keeping the same one. For an account that is new
  // after the swap, before is empty, so any close authority fails.
  if (after.close_authority && !(before && before->close_authority == after.close_authority))
    return unsent_because(fmt::format("the swap would let {} close the wallet's {} account {}",
                                      *after.close_authority, name, address));
  if (after.frozen && !(before && before->frozen))
    return unsent_because(
        fmt::format("the swap would freeze the wallet's {} account {}", name, address));
  return std::nullopt;
}

// A token account the swap has no business with keeps what it holds; one that held nothing may
// be closed.
std::optional<std::string> holding_failure(std::string_view address, const TokenAccount& before,
                                           const std::optional<TokenAccount>& after) {
  // A missing account counts as holding 0, so closing one that held 5 units fails as a loss of 5.
  const std::uint64_t left = after ? after->amount : 0;
  if (left >= before.amount) return std::nullopt;
  return unsent_because(fmt::format("the swap would take {} {} from the wallet's account {}",
                                    units_text(before.amount - left, before.decimals), before.mint,
                                    address));
}

// The USDT account's existence needs its own test, because the loop over the accounts after the
// swap skips absent ones.
std::optional<std::string> accounts_failure(const WalletState& before, const WalletState& after,
                                            const WalletAddresses& at) {
  if (std::optional<std::string> failure = wallet_account_failure(after)) return failure;
  if (!token_at(after, at.usdt))
    return unsent_because(
        fmt::format("the swap would leave the wallet without its USDT account {}", at.usdt));
  // Walking the state after the swap also covers accounts that the swap created, which have no
  // earlier state to excuse a delegate, close authority or freeze.
  for (const auto& [address, account] : after.tokens)
    if (account)
      if (std::optional<std::string> failure =
              authority_failure(address, *account, token_at(before, address), at))
        return failure;
  // This loop walks the earlier state instead, so that an account which vanished is still
  // compared.
  for (const auto& [address, held] : before.tokens) {
    // The swap is meant to change the USDT and wrapped-SOL balances, so they are left to the
    // amount rules of the trade's side.
    if (!held || address == at.usdt || address == at.wrapped_sol) continue;
    if (std::optional<std::string> failure =
            holding_failure(address, *held, token_at(after, address)))
      return failure;
  }
  return std::nullopt;
}

std::string size_text(const SwapLimits& limits) {
  return platform::text::plain_number(limits.size_sol);
}

std::optional<std::string> sell_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                        const WalletState& before, const WalletState& after,
                                        std::string_view usdt) {
  // The size is widened before the fee is added, so the sum is made in 128 bits. A size of 1 SOL
  // with a fee of 5,000 lamports allows 1,000,005,000 lamports.
  const Wide most_sol = Wide{lamports_of(limits.size_sol)} + fee_lamports;
  const Wide sol_before = wallet_sol(before);
  const Wide sol_after = wallet_sol(after);
  if (sol_before > sol_after + most_sol)
    return unsent_because(fmt::format(
        "the swap would spend {} SOL to sell {} SOL, above the most of {} with its fee of {}",
        units_text(sol_before - sol_after, jupiter::kSolDecimals), size_text(limits),
        units_text(most_sol, jupiter::kSolDecimals),
        units_text(fee_lamports, jupiter::kSolDecimals)));
  const Wide usdt_before = token_units(before, usdt);
  const Wide usdt_after = token_units(after, usdt);
  // Receiving exactly the limit passes. The balance may even have fallen, which is why the text
  // uses difference_text, while the SOL spent above is known to be positive once its test fails.
  if (usdt_after < usdt_before + limits.usdt_limit)
    return unsent_because(
        fmt::format("the swap would pay {} USDT for {} SOL, below the quote's minimum of {}",
                    difference_text(usdt_after, usdt_before, jupiter::kUsdtDecimals),
                    size_text(limits), units_text(limits.usdt_limit, jupiter::kUsdtDecimals)));
  return std::nullopt;
}

std::optional<std::string> buy_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                       const WalletState& before, const WalletState& after,
                                       std::string_view usdt) {
  const Wide usdt_before = token_units(before, usdt);
  const Wide usdt_after = token_units(after, usdt);
  // Spending exactly the limit passes, and a balance that grew passes too, with no negative
  // difference to handle.
  if (usdt_before > usdt_after + limits.usdt_limit)
    return unsent_because(
        fmt::format("the swap would take {} USDT for {} SOL, above the quote's maximum of {}",
                    difference_text(usdt_before, usdt_after, jupiter::kUsdtDecimals),
                    size_text(limits), units_text(limits.usdt_limit, jupiter::kUsdtDecimals)));
  const Wide size = lamports_of(limits.size_sol);
  const Wide sol_before = wallet_sol(before);
  const Wide sol_after = wallet_sol(after);
  // The fee is added to the left side rather than taken from the size, so a fee larger than the
  // size cannot wrap. For 1 SOL and a fee of 5,000 lamports, a gain of 999,995,000 lamports passes
  // and one lamport less fails.
  if (sol_after + fee_lamports < sol_before + size)
    return unsent_because(fmt::format(
        "the swap would give {} SOL for a buy of {} SOL, below the least of {} after its fee of {}",
        difference_text(sol_after, sol_before, jupiter::kSolDecimals), size_text(limits),
        difference_text(size, fee_lamports, jupiter::kSolDecimals),
        units_text(fee_lamports, jupiter::kSolDecimals)));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> swap_effect_failure(const SwapLimits& limits, std::uint64_t fee_lamports,
                                               const WalletState& before, const WalletState& after,
                                               const WalletAccounts& accounts) {
  // The account rules must come first: the amount rules count balances as the wallet's own, which
  // holds only once the owners are confirmed.
  const WalletAddresses at = wallet_addresses(accounts);
  if (std::optional<std::string> failure = accounts_failure(before, after, at)) return failure;
  return limits.side == TradeSide::Sell ? sell_failure(limits, fee_lamports, before, after, at.usdt)
                                        : buy_failure(limits, fee_lamports, before, after, at.usdt);
}

}  // namespace kelvaro::trade::checks
