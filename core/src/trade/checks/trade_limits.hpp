#pragma once

#include <optional>
#include <string>

#include "trade/config.hpp"
#include "trade/daily_usage.hpp"

// The user's own limits on a trade: its size always, and live the day's volume with it. They are
// held before the quote and, live, again just before the send, since the day may have filled up
// while the swap was simulated.
namespace kelvaro::trade::checks {

// The trade's Rejected text when a limit refuses it, or nothing.
std::optional<std::string> limit_rejection(const TradeConfig& config, const DailyUsage& daily,
                                           bool live, double size_sol);

}  // namespace kelvaro::trade::checks
