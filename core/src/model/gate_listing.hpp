#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/shared_text.hpp"
#include "platform/error.hpp"

namespace kelvaro::model {

// Gate answers the currency with an "INVALID_..." error label.
struct GateNotListed {
  bool operator==(const GateNotListed&) const = default;
};
BOOST_DESCRIBE_STRUCT(GateNotListed, (), ())

// Gate knows the currency and marks it delisted.
struct GateDelisted {
  bool operator==(const GateDelisted&) const = default;
};
BOOST_DESCRIBE_STRUCT(GateDelisted, (), ())

// The currency exists but its USDT pair does not yet.
struct GateCoinAdded {
  bool deposits_open = false;

  bool operator==(const GateCoinAdded&) const = default;
};
BOOST_DESCRIBE_STRUCT(GateCoinAdded, (), (deposits_open))

// The USDT pair exists but does not trade yet.
struct GatePairAdded {
  std::optional<std::int64_t> opens{};  // Unix seconds, while the start is still ahead

  bool operator==(const GatePairAdded&) const = default;
};
BOOST_DESCRIBE_STRUCT(GatePairAdded, (), (opens))

// Buying has started and the pair is tradable or buyable; no further checks follow.
struct GateTrading {
  bool operator==(const GateTrading&) const = default;
};
BOOST_DESCRIBE_STRUCT(GateTrading, (), ())

// A watched symbol's Gate listing state; equal when variant and payload are equal.
using GateListing =
    std::variant<GateNotListed, GateDelisted, GateCoinAdded, GatePairAdded, GateTrading>;

// A Gate listing state as the watchlist shows it: with its short badge and its full sentence,
// worded once by the Gate listing check's texts.
struct GateBadge {
  GateListing state{};
  std::string label{};
  std::string text{};

  bool operator==(const GateBadge&) const = default;
};

// One Gate listing check's answer, carried on `gate_reports`.
struct GateReport {
  SharedText symbol{};
  platform::Result<GateListing> result;

  bool operator==(const GateReport&) const = default;
};

inline constexpr std::size_t kGateReportsCapacity = 64;

}  // namespace kelvaro::model
