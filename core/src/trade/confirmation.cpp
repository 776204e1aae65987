#include "trade/confirmation.hpp"

#include "platform/json/member.hpp"
#include "platform/json/write.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using platform::json::json_member;

TradeStatus failed(std::string message) {
  return TradeStatus{TradeStatus::Failed{std::move(message)}};
}

// The status element of the one signature asked about, or nothing.
const json* status_element(const json& statuses) {
  const json* value = json_member(statuses, "value");
  if (value == nullptr || !value->is_array() || value->empty()) return nullptr;
  const json& element = value->front();
  return element.is_null() ? nullptr : &element;
}

bool has_error(const json& element) {
  const json* err = json_member(element, "err");
  return err != nullptr && !err->is_null();
}

}  // namespace

LandingState landing_state(const json& statuses) {
  const json* element = status_element(statuses);
  if (element == nullptr) return LandingState::Unknown;
  if (has_error(*element)) return LandingState::FailedOnChain;
  const json* level = json_member(*element, "confirmationStatus");
  if (level != nullptr && (*level == "confirmed" || *level == "finalized"))
    return LandingState::Confirmed;
  return LandingState::Pending;
}

boost::asio::awaitable<std::optional<TradeStatus>> await_confirmation(const TradeEngine& engine,
                                                                      const SentSwap& sent) {
  const platform::async::Instant started = engine.clock->mono_now();
  platform::async::Instant last_send = started;
  for (;;) {
    co_await engine.clock->sleep(kStatusPollPause);
    platform::Result<json> statuses =
        co_await rpc::get_signature_statuses(engine.rpc, sent.signature);
    if (statuses) {
      switch (landing_state(*statuses)) {
        case LandingState::FailedOnChain:
          co_return failed(
              "landed but failed on-chain: " +
              platform::json::write_compact(*json_member(*status_element(*statuses), "err")));
        case LandingState::Confirmed:
          co_return std::nullopt;
        case LandingState::Unknown:
        case LandingState::Pending:
          break;
      }
    }
    if (engine.clock->mono_now() - last_send >= kResendSpacing) {
      if (statuses) {
        platform::Result<std::uint64_t> height = co_await rpc::get_block_height(engine.rpc);
        if (height && *height > sent.last_valid_block_height)
          co_return failed("expired before landing; nothing was swapped");
      }
      (void)co_await rpc::send_transaction(engine.rpc, sent.transaction);
      last_send = engine.clock->mono_now();
    }
    if (engine.clock->mono_now() - started > kConfirmationLimit)
      co_return failed("no confirmation after 90 s; check the signature on Solscan");
  }
}

}  // namespace kelvaro::trade
