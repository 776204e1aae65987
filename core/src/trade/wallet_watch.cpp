/*
 * Simulates a signed swap against the wallet's token accounts and can later tell from balances
 * whether such a swap took effect. simulate_swap lists the accounts, reads them, simulates in
 * batches, merges the readings and compares them with the first read; that first read is returned,
 * so that wallet_moved_as_swap can compare it with a fresh one. The list of addresses is made once
 * and its order counts, because both the reading and the batching take its first entry for the
 * wallet. A swap that must not be sent is a failure text inside a successful result, while a
 * failed call is an error.
 */
#include "trade/wallet_watch.hpp"

#include <algorithm>
#include <utility>

#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/failure_texts.hpp"
#include "trade/checks/simulated_effect.hpp"
#include "trade/checks/simulation_result.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

namespace asio = boost::asio;
using platform::Result;

// Sums of balances, wide enough that no sum of 64-bit balances wraps.
using Wide = unsigned __int128;

// The token programs whose accounts a wallet may hold.
constexpr std::array<std::string_view, 2> kTokenPrograms{kTokenProgram, kToken2022Program};

asio::awaitable<Result<std::vector<std::string>>> list_watched(const rpc::SolanaRpc& rpc,
                                                               const WalletAccounts& accounts) {
  std::vector<rpc::Lenient<rpc::AccountKey>> listed;
  for (std::string_view program : kTokenPrograms) {
    Result<std::vector<rpc::Lenient<rpc::AccountKey>>> found = co_await rpc::get_token_accounts(
        rpc, solana::base58_encode(accounts.wallet), std::string(program));
    if (!found) co_return platform::fail(std::move(found.error()));
    listed.insert(listed.end(), found->begin(), found->end());
  }
  // The same account may appear in `listed` and among the wallet's own; watched_addresses drops
  // the repeats.
  co_return watched_addresses(accounts, listed);
}

// Every watched account, read in as many calls as a node allows, each at `least_slot` or later
// when one is given.
asio::awaitable<Result<WalletState>> read_watched(const rpc::SolanaRpc& rpc,
                                                  const std::vector<std::string>& watched,
                                                  const WalletAccounts& accounts,
                                                  std::optional<std::uint64_t> least_slot) {
  rpc::AccountList read;
  // If a node allowed 100 accounts per read, 250 addresses would go out as 0 to 99, 100 to 199 and
  // 200 to 249.
  for (std::size_t first = 0; first < watched.size(); first += rpc::kMostAccountsPerRead) {
    const std::size_t last = std::min(watched.size(), first + rpc::kMostAccountsPerRead);
    std::vector<std::string> part(watched.begin() + static_cast<std::ptrdiff_t>(first),
                                  watched.begin() + static_cast<std::ptrdiff_t>(last));
    Result<rpc::AccountList> value =
        co_await rpc::get_multiple_accounts(rpc, std::move(part), least_slot);
    if (!value) co_return platform::fail(std::move(value.error()));
    read.insert(read.end(), std::make_move_iterator(value->begin()),
                std::make_move_iterator(value->end()));
  }
  // Parsed after the parts are joined, because read_wallet_state takes the first entry for the
  // wallet, and only the first part begins with it.
  Result<WalletState> before = read_wallet_state(read, watched, accounts);
  if (!before) co_return platform::fail(std::move(before.error()).context("getMultipleAccounts"));
  co_return before;
}

// Every watched account at whatever slot the node answers: the reading a swap is simulated from.
// A plain call rather than a coroutine, since g++ 12 reports a false mismatched-new-delete for
// simulate_swap's frame when that makes the call itself.
asio::awaitable<Result<WalletState>> read_watched_now(const rpc::SolanaRpc& rpc,
                                                      const std::vector<std::string>& watched,
                                                      const WalletAccounts& accounts) {
  // The awaitable keeps references to these arguments, so they must live until it has been
  // awaited.
  return read_watched(rpc, watched, accounts, std::nullopt);
}

// The accounts a clean simulation shows, none when it shows no list of them.
std::optional<rpc::AccountList> shown_accounts(rpc::ValueOf<rpc::SimulationValue>& simulation) {
  std::optional<rpc::Lenient<rpc::AccountList>>& shown = simulation.value.accounts;
  // A missing list and an unreadable one both become none, which read_wallet_state reports as
  // accounts the node did not return.
  if (!shown || !*shown) return std::nullopt;
  // Moves the list out of the reply, so a second call on the same simulation would not find its
  // contents again.
  return std::move(**shown);
}

}  // namespace

Result<std::vector<std::string>> watched_addresses(
    const WalletAccounts& accounts, std::span<const rpc::Lenient<rpc::AccountKey>> listed) {
  // The USDT and wrapped-SOL accounts are watched even when the node does not list them, since the
  // swap may create them.
  std::vector<std::string> watched{solana::base58_encode(accounts.wallet),
                                   solana::base58_encode(accounts.usdt),
                                   solana::base58_encode(accounts.wrapped_sol)};
  for (const rpc::Lenient<rpc::AccountKey>& item : listed) {
    if (!item || !solana::solana_address(item->pubkey))
      return platform::fail("getTokenAccountsByOwner: an account has no address");
    const std::string& address = item->pubkey;
    // The search keeps the order of arrival and drops repeats, such as a USDT account that the
    // node lists although it was put in above.
    if (std::ranges::find(watched, address) == watched.end()) watched.push_back(address);
  }
  return watched;
}

std::vector<std::vector<std::string>> simulation_batches(std::span<const std::string> watched,
                                                         std::size_t most) {
  // One place in each batch is the wallet's. Raising `most` to 2 keeps the step at 1 or more; with
  // a step of 0 the loop below would not advance.
  const std::size_t others_per_batch = std::max<std::size_t>(most, 2) - 1;
  std::vector<std::vector<std::string>> batches;
  // Six watched accounts with `most` at 4 give a step of 3: the first batch is the wallet with
  // accounts 1 to 3, the second the wallet with 4 and 5. A list of the wallet alone gives no
  // batch.
  for (std::size_t first = 1; first < watched.size(); first += others_per_batch) {
    std::vector<std::string>& batch = batches.emplace_back(1, watched.front());
    const std::size_t last = std::min(watched.size(), first + others_per_batch);
    batch.insert(batch.end(), watched.begin() + static_cast<std::ptrdiff_t>(first),
                 watched.begin() + static_cast<std::ptrdiff_t>(last));
  }
  return batches;
}

WalletState merged_readings(std::span<const WalletState> readings) {
  WalletState after;
  for (std::size_t index = 0; index < readings.size(); ++index) {
    const WalletState& reading = readings[index];
    // The first reading is taken as it is, because the initial 0 would win against any balance.
    // Readings of 900 and 850 give 850.
    after.lamports = index == 0 ? reading.lamports : std::min(after.lamports, reading.lamports);
    // insert keeps an entry that is already there. Batches cut from a list without repeats share
    // only the wallet, which is not among the tokens, so nothing is dropped.
    after.tokens.insert(reading.tokens.begin(), reading.tokens.end());
    // A System owner in a later reading does not undo a foreign one found earlier.
    if (reading.owner != kSystemProgram) after.owner = reading.owner;
    after.space = std::max(after.space, reading.space);
  }
  return after;
}

asio::awaitable<Result<SimulatedSwap>> simulate_swap(const rpc::SolanaRpc& rpc,
                                                     const SignedSwap& swap,
                                                     const WalletAccounts& accounts,
                                                     const checks::SwapLimits& limits) {
  Result<std::vector<std::string>> watched = co_await list_watched(rpc, accounts);
  if (!watched) co_return platform::fail(std::move(watched.error()));
  Result<WalletState> before = co_await read_watched_now(rpc, *watched, accounts);
  if (!before) co_return platform::fail(std::move(before.error()));
  // The list and state are moved in here, so from now on they are read through `simulated.before`.
  // Each return below carries this reading, also when the swap is refused.
  SimulatedSwap simulated{.failure = std::nullopt,
                          .before = {.watched = std::move(*watched), .state = std::move(*before)}};
  std::vector<WalletState> readings;
  for (std::vector<std::string>& batch :
       simulation_batches(simulated.before.watched, swap.account_count)) {
    // The same transaction is simulated once per batch, with only the accounts to show changing.
    // The first call that fails or simulation that is refused ends the loop.
    Result<rpc::Lenient<rpc::ValueOf<rpc::SimulationValue>>> simulation =
        co_await rpc::simulate_transaction(rpc, swap.transaction, batch);
    if (!simulation) co_return platform::fail(std::move(simulation.error()));
    simulated.failure = checks::simulation_failure(*simulation);
    if (simulated.failure) co_return simulated;
    Result<WalletState> reading = read_wallet_state(shown_accounts(**simulation), batch, accounts);
    // The call itself worked, but without readable accounts the effect cannot be judged, so the
    // swap is refused with a failure text instead of an error.
    if (!reading) {
      simulated.failure = checks::unsent_because(reading.error().full());
      co_return simulated;
    }
    readings.push_back(std::move(*reading));
  }
  // Reached only when each batch gave a reading. The limits are checked on the merged state, as a
  // loss may be spread over accounts shown in different batches.
  simulated.failure = checks::swap_effect_failure(limits, swap.fee_lamports, simulated.before.state,
                                                  merged_readings(readings), accounts);
  co_return simulated;
}

bool moved_as_swap(const SwapMoves& swap, const WalletState& before, const WalletState& after,
                   const WalletAccounts& accounts) {
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const Wide sol_before = wallet_sol(before);
  const Wide sol_after = wallet_sol(after);
  const Wide usdt_before = token_units(before, usdt);
  const Wide usdt_after = token_units(after, usdt);
  // The amounts are added to the smaller side rather than subtracted, since an unsigned difference
  // would wrap when a balance moved the other way. Selling 1,000,000 with SOL going from 5,000,000
  // to 3,995,000 compares 5,000,000 with 4,995,000 and counts as moved. A least_usdt of 0 is left
  // out, as an unchanged USDT balance would already meet it.
  if (swap.side == TradeSide::Sell)
    return sol_before >= sol_after + swap.size_lamports ||
           (swap.least_usdt > 0 && usdt_after >= usdt_before + swap.least_usdt);
  // The first test keeps the subtraction from wrapping. A size of 1,000,000 and a fee of 5,000
  // need a rise of 995,000; with a fee as large as the size, only a fall in USDT can show the buy.
  const bool sol_brought = swap.size_lamports > swap.fee_lamports &&
                           sol_after >= sol_before + (swap.size_lamports - swap.fee_lamports);
  return sol_brought || usdt_after < usdt_before;
}

asio::awaitable<Result<bool>> wallet_moved_as_swap(const rpc::SolanaRpc& rpc,
                                                   const WalletReading& before,
                                                   const WalletAccounts& accounts,
                                                   const SwapMoves& swap,
                                                   std::uint64_t least_slot) {
  // Reads the same addresses as before, so both SOL sums cover the same accounts. Without the slot
  // floor, a node that lags behind could show the old balances and make a finished swap look as if
  // nothing had moved.
  Result<WalletState> now = co_await read_watched(rpc, before.watched, accounts, least_slot);
  // A failed read stays an error and does not become false, so the caller can tell "unknown" from
  // "did not move".
  if (!now) co_return platform::fail(std::move(now.error()));
  co_return moved_as_swap(swap, before.state, *now, accounts);
}

}  // namespace kelvaro::trade
