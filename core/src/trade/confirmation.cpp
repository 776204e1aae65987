#include "trade/confirmation.hpp"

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

// Asks the node whether the blockhash is still valid; a "no" after a "yes" takes one more status
// read over the node's whole history, which says whether the swap expired or what became of it.
boost::asio::awaitable<std::optional<WaitEnd>> expiry_check(const TradeEngine& engine,
                                                            const SentSwap& sent,
                                                            bool& seen_valid) {
  platform::Result<bool> valid = co_await rpc::is_blockhash_valid(engine.rpc, sent.blockhash);
  if (!valid) co_return std::nullopt;
  if (*valid) {
    seen_valid = true;
    co_return std::nullopt;
  }
  if (!seen_valid) co_return std::nullopt;
  platform::Result<SignatureStatuses> searched =
      co_await rpc::search_signature_statuses(engine.rpc, sent.signature);
  if (!searched) co_return std::nullopt;
  if (knows_nothing_of(*searched))
    co_return WaitEnd{failed("expired before landing; nothing was swapped")};
  co_return wait_end(*searched);
}

}  // namespace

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
