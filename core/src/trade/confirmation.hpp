#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "trade/rpc/replies.hpp"
#include "trade/trade_engine.hpp"
#include "trade/trade_state.hpp"
#include "trade/wallet_accounts.hpp"
#include "trade/wallet_watch.hpp"

// Waiting for a sent swap to land, re-sending it meanwhile.
namespace kelvaro::trade {

inline constexpr auto kStatusPollPause = std::chrono::milliseconds(500);
inline constexpr auto kResendSpacing = std::chrono::seconds(2);
inline constexpr auto kConfirmationLimit = std::chrono::seconds(90);

// What the status of the one signature asked about says.
enum class LandingState { Unknown, Pending, Confirmed, FailedOnChain };

// The first status; a missing one is Unknown, one with an error FailedOnChain (whatever its
// level), "confirmed" or "finalized" Confirmed, anything else Pending.
LandingState landing_state(const rpc::SignatureStatuses& statuses);

// The sent transaction, the signature it was sent as, and the recent blockhash its message
// names, which decides how long it can land; what it moves in the wallet, and the wallet as it was
// read before, which tell whether it landed when the node cannot; and what a send whose preflight
// failed was answered with, which an expiry names.
struct SentSwap final {
  std::string transaction;
  std::string signature;
  std::string blockhash;  // base58
  SwapMoves moves;
  WalletAccounts accounts;
  WalletReading before;
  std::optional<std::string> preflight_failure;
};

// The end of a swap that the node calls expired when the wallet's balances say it landed.
std::string unseen_landing(std::string_view signature);

// The end of a swap that expired and that the wallet's balances show did not land, naming the
// send's failed preflight when it had one.
std::string expired_unswapped(const SentSwap& sent);

// Polls the signature's status every half second, re-sends the same text when 2 s have passed
// since the last send, and gives nothing once it is confirmed, else the trade's final status:
// Failed when it landed but failed on-chain, expired, or found no confirmation in 90 s.
//
// Only the node says that the swap expired, and only the wallet that nothing was swapped. In
// each re-send round whose poll answered, the node is asked whether the blockhash is still valid.
// A "no" means expired only once the node has said "yes" for it during this wait, since a node
// that has not yet seen a new blockhash says no too, and only when one more status read,
// searching the node's whole history at a slot no older than that "no", knows nothing of the
// signature; a status found there counts as a poll's. Even then the wallet is read again, at a
// slot no older than that "no" either: when its balances moved as the swap would
// (moved_as_swap), the node has lost sight of a swap that landed, and the trade ends with
// unseen_landing rather than expired_unswapped. Failed polls, blockhash, history and wallet
// reads, history and wallet reads of an older slot, and re-sends end nothing.
boost::asio::awaitable<std::optional<TradeStatus>> await_confirmation(const TradeEngine& engine,
                                                                      const SentSwap& sent);

}  // namespace kelvaro::trade
