#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "trade/checks/quote.hpp"
#include "trade/rpc/replies.hpp"
#include "trade/rpc/solana_rpc.hpp"
#include "trade/swap_signing.hpp"
#include "trade/trade_state.hpp"
#include "trade/wallet_accounts.hpp"
#include "trade/wallet_state.hpp"

// The whole wallet around a swap: every token account it owns under either token program, read
// before the swap and as the simulation of the signed swap leaves them.
namespace kelvaro::trade {

// The accounts the checks watch: the wallet, its USDT and wrapped-SOL accounts (a swap may open
// either), then each other token account that the getTokenAccountsByOwner values name, once, in
// their order. An item without an address fails: a wallet watched in part could lose what the
// rest holds.
platform::Result<std::vector<std::string>> watched_addresses(
    const WalletAccounts& accounts, std::span<const rpc::Lenient<rpc::AccountKey>> listed);

// The address lists of the simulations: the wallet first in each, then the other watched
// accounts in order, each list of at most `most` addresses (at least two), as a node takes no
// more than the transaction's own accounts.
std::vector<std::vector<std::string>> simulation_batches(std::span<const std::string> watched,
                                                         std::size_t most);

// The state after a swap from the readings of its simulations: each account as the one reading
// that shows it, and the wallet account at its worst among them: the lowest lamports, an owner
// other than the System program, the most data.
WalletState merged_readings(std::span<const WalletState> readings);

// The wallet's watched accounts (watched_addresses) and their state when they were read.
struct WalletReading final {
  std::vector<std::string> watched;
  WalletState state;
};

// What the simulation of a swap found: the trade's Failed text when it must not be sent, and the
// wallet as it was read before the swap.
struct SimulatedSwap final {
  std::optional<std::string> failure;
  WalletReading before;
};

// Lists the wallet's token accounts, reads them before the swap, simulates the signed swap as
// often as the list needs and checks every reading. No failure when each simulation is clean and
// the effect stays within the limits, else the trade's Failed text; a failed call is an error.
boost::asio::awaitable<platform::Result<SimulatedSwap>> simulate_swap(
    const rpc::SolanaRpc& rpc, const SignedSwap& swap, const WalletAccounts& accounts,
    const checks::SwapLimits& limits);

// The least that a swap moves in the wallet, in base units: a sell spends `size_lamports` of SOL
// and brings at least `least_usdt`, its route's own minimum, which the program enforces; a buy
// brings `size_lamports` less at most `fee_lamports`, its transaction's fee, and pays USDT.
struct SwapMoves final {
  TradeSide side = TradeSide::Sell;
  std::uint64_t size_lamports = 0;
  std::uint64_t fee_lamports = 0;
  std::uint64_t least_usdt = 0;  // of a sell
};

// Whether the wallet moved from `before` to `after` as the swap would have moved it: a sell when
// its SOL fell by at least the size or its USDT rose by at least the route's minimum (when that is
// above 0), a buy when its SOL rose by at least the size less the fee (when that is above 0) or
// its USDT fell. Either
// token may move beside the swap (an incoming transfer, a fee above a small buy), so one that
// moved the swap's way by the swap's own amount is enough; a stranger's dust is never that much.
// The wallet's own balances say so whatever a node's search of its transactions finds.
bool moved_as_swap(const SwapMoves& swap, const WalletState& before, const WalletState& after,
                   const WalletAccounts& accounts);

// Reads the accounts of `before` again, at the commitment of the reading before the swap and as
// the node holds them at `least_slot` or a later one (get_multiple_accounts), and says whether
// they moved as the swap would; a failed or older read is an error.
boost::asio::awaitable<platform::Result<bool>> wallet_moved_as_swap(const rpc::SolanaRpc& rpc,
                                                                    const WalletReading& before,
                                                                    const WalletAccounts& accounts,
                                                                    const SwapMoves& swap,
                                                                    std::uint64_t least_slot);

}  // namespace kelvaro::trade
