/*
 * Words a Gate listing state for the user in two lengths. The public functions visit the variant
 * and let overload resolution pick the wording for the alternative it holds: label_of for the
 * short badge, text_of for the full sentence. A new alternative therefore needs an overload in
 * both sets. Opening times go through opening_time, in a shorter format for the badge than for the
 * sentence.
 */
#include "gate_listing/gate_status.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "platform/async/time.hpp"

namespace kelvaro::gate_listing {
namespace {

using platform::async::LocalFormat;

// The opening time in local time; a time no calendar date can hold is shown as its number of
// seconds rather than as a wrong date.
std::string opening_time(std::int64_t opens, LocalFormat format) {
  if (std::optional<std::string> local = platform::async::format_local_unix(opens, format))
    return *local;
  return fmt::format("{}", opens);
}

std::string label_of(const model::GateNotListed&) {
  return "not on Gate";
}
std::string label_of(const model::GateDelisted&) {
  return "Gate: delisted";
}
std::string label_of(const model::GateCoinAdded& state) {
  return state.deposits_open ? "Gate: deposits open" : "Gate: coin added";
}
std::string label_of(const model::GatePairAdded& state) {
  // The opening time is absent when the pair is not tradable yet but its start of buying is not
  // ahead either.
  if (!state.opens) return "Gate: pair added";
  return fmt::format("Gate: opens {}", opening_time(*state.opens, LocalFormat::DayMonthTime));
}
std::string label_of(const model::GateTrading&) {
  return "Gate: trading";
}

std::string text_of(const model::GateNotListed&) {
  return "Gate does not list the coin";
}
std::string text_of(const model::GateDelisted&) {
  return "Gate has delisted the coin";
}
// The classification in gate_replies.cpp yields this state only when no pair was found, which is
// what lets both sentences say so.
std::string text_of(const model::GateCoinAdded& state) {
  return state.deposits_open ? "Gate added the coin with deposits open, no USDT pair yet"
                             : "Gate added the coin, deposits closed, no USDT pair yet";
}
std::string text_of(const model::GatePairAdded& state) {
  if (!state.opens) return "Gate added the USDT pair, trading not open yet";
  return fmt::format("Gate added the USDT pair, buying opens {}",
                     opening_time(*state.opens, LocalFormat::DateTime));
}
std::string text_of(const model::GateTrading&) {
  return "Gate trades the USDT pair";
}

}  // namespace

std::string gate_status_label(const model::GateListing& state) {
  return std::visit([](const auto& variant) { return label_of(variant); }, state);
}

std::string gate_status_text(const model::GateListing& state) {
  return std::visit([](const auto& variant) { return text_of(variant); }, state);
}

model::GateBadge gate_badge(const model::GateListing& state) {
  return {.state = state, .label = gate_status_label(state), .text = gate_status_text(state)};
}

}  // namespace kelvaro::gate_listing
