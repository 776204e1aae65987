/*
 * Tests one trade's size first and then, for live trades, the day's total with it, returning the
 * first refusal.
 */
#include "trade/checks/trade_limits.hpp"

#include <fmt/format.h>

#include "platform/text/number_text.hpp"

namespace kelvaro::trade::checks {

using platform::text::plain_number;

std::optional<std::string> limit_rejection(const TradeConfig& config, const DailyUsage& daily,
                                           bool live, double size_sol) {
  // Written as a negation so that a NaN size is refused too.
  if (!(size_sol > 0) || size_sol > config.max_trade_sol)
    return fmt::format("size must be above 0 and at most {} SOL",
                       plain_number(config.max_trade_sol));
  if (!live) return std::nullopt;
  const double today = used_today(daily);
  // Reaching the limit exactly passes: 45 used plus 5 fits a limit of 50.
  if (!(today + size_sol > config.max_daily_sol)) return std::nullopt;
  return fmt::format("daily limit: {:.3f} of {} SOL already traded today", today,
                     plain_number(config.max_daily_sol));
}

}  // namespace kelvaro::trade::checks
