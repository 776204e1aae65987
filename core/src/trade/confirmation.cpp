#include "trade/confirmation.hpp"

#include <fmt/format.h>

#include "platform/json/write.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using rpc::SignatureStatus;
using rpc::SignatureStatuses;

TradeStatus failed(std::string message) {
  return TradeStatus{TradeStatus::Failed{std::move(message)}};
}

// The status of the one signature asked about, or nothing.
const SignatureStatus* status_of(const SignatureStatuses& statuses) {
  if (statuses.value.empty() || !statuses.value.front()) return nullptr;
  return &*statuses.value.front();
}

// Whether the reply says plainly that the node knows nothing of the one signature asked about:
// exactly one element, null. A reply of another shape proves nothing.
bool knows_nothing_of(const SignatureStatuses& statuses) {
  return statuses.value.size() == 1 && !statuses.value.front();
}

// How a wait ends: confirmed (no status) or with the trade's final status.
struct WaitEnd final {
  std::optional<TradeStatus> status;
};

// The end a status read shows, or nothing while the swap is unknown or pending.
std::optional<WaitEnd> wait_end(const SignatureStatuses& statuses) {
  switch (landing_state(statuses)) {
    case LandingState::FailedOnChain:
      return WaitEnd{failed("landed but failed on-chain: " +
                            platform::json::write_compact(*status_of(statuses)->err))};
    case LandingState::Confirmed:
      return WaitEnd{};
    case LandingState::Unknown:
    case LandingState::Pending:
      break;
  }
  return std::nullopt;
}

// Whether a history read that knows nothing of the signature was made at a slot no older than
// the one at which the node called the blockhash expired: an older one, from a node behind the
// one that answered, or from another behind the same address, may not yet hold a swap that
// landed in between.
bool read_after(const SignatureStatuses& searched, const rpc::BlockhashValidity& expired) {
  return searched.context && searched.context->slot >= expired.context.slot;
}

// The end of a swap that the node shows nowhere, from the wallet as the node holds it at the slot
// of its "no" or later: expired when the balances did not move as the swap would, unseen_landing
// when they did, nothing when the wallet cannot be read at such a slot, since an older reading
// may come from before the swap landed.
boost::asio::awaitable<std::optional<WaitEnd>> unseen_swap_end(
    const TradeEngine& engine, const SentSwap& sent, const rpc::BlockhashValidity& expired) {
  platform::Result<bool> moved = co_await wallet_moved_as_swap(
      engine.rpc, sent.before, sent.accounts, sent.moves, expired.context.slot);
  if (!moved) co_return std::nullopt;
  if (*moved) co_return WaitEnd{failed(unseen_landing(sent.signature))};
  co_return WaitEnd{failed(expired_unswapped(sent))};
}

// Asks the node whether the blockhash is still valid; a "no" after a "yes" takes one more status
// read over the node's whole history, which says whether the swap expired or what became of it.
boost::asio::awaitable<std::optional<WaitEnd>> expiry_check(const TradeEngine& engine,
                                                            const SentSwap& sent,
                                                            bool& seen_valid) {
  platform::Result<rpc::BlockhashValidity> validity =
      co_await rpc::is_blockhash_valid(engine.rpc, sent.blockhash);
  if (!validity) co_return std::nullopt;
  if (validity->value) {
    seen_valid = true;
    co_return std::nullopt;
  }
  if (!seen_valid) co_return std::nullopt;
  platform::Result<SignatureStatuses> searched =
      co_await rpc::search_signature_statuses(engine.rpc, sent.signature);
  if (!searched) co_return std::nullopt;
  if (!knows_nothing_of(*searched)) co_return wait_end(*searched);
  // A read of an older slot proves nothing; the next re-send round asks both again.
  if (!read_after(*searched, *validity)) co_return std::nullopt;
  co_return co_await unseen_swap_end(engine, sent, *validity);
}

}  // namespace

std::string unseen_landing(std::string_view signature) {
  return fmt::format(
      "the node does not show the transaction, but the wallet's balances moved as the swap "
      "would; check the signature {} on Solscan",
      signature);
}

std::string expired_unswapped(const SentSwap& sent) {
  const std::string_view expired = "expired before landing; nothing was swapped";
  if (!sent.preflight_failure) return std::string(expired);
  return fmt::format("{}; {}", expired, *sent.preflight_failure);
}

LandingState landing_state(const SignatureStatuses& statuses) {
  const SignatureStatus* status = status_of(statuses);
  if (status == nullptr) return LandingState::Unknown;
  if (status->err) return LandingState::FailedOnChain;
  const std::optional<nlohmann::json>& level = status->confirmationStatus;
  if (level && (*level == "confirmed" || *level == "finalized")) return LandingState::Confirmed;
  return LandingState::Pending;
}

boost::asio::awaitable<std::optional<TradeStatus>> await_confirmation(const TradeEngine& engine,
                                                                      const SentSwap& sent) {
  const platform::async::Instant started = engine.clock->mono_now();
  platform::async::Instant last_send = started;
  bool blockhash_seen_valid = false;
  for (;;) {
    co_await engine.clock->sleep(kStatusPollPause);
    platform::Result<SignatureStatuses> statuses =
        co_await rpc::get_signature_statuses(engine.rpc, sent.signature);
    if (statuses) {
      if (std::optional<WaitEnd> end = wait_end(*statuses)) co_return std::move(end->status);
    }
    if (engine.clock->mono_now() - last_send >= kResendSpacing) {
      // A node whose poll failed this round is asked nothing more in it.
      if (statuses) {
        if (std::optional<WaitEnd> end = co_await expiry_check(engine, sent, blockhash_seen_valid))
          co_return std::move(end->status);
      }
      (void)co_await rpc::send_transaction(engine.rpc, sent.transaction);
      last_send = engine.clock->mono_now();
    }
    if (engine.clock->mono_now() - started > kConfirmationLimit)
      co_return failed("no confirmation after 90 s; check the signature on Solscan");
  }
}

}  // namespace kelvaro::trade
