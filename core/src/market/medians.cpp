#include "market/medians.hpp"

#include <algorithm>
#include <vector>

#include "market/freshness.hpp"
#include "market/total_order.hpp"

namespace kelvaro::market {

std::optional<double> window_median(const std::deque<double>& ring) {
  if (ring.empty()) return std::nullopt;
  // Selecting among the integer keys orders by totalOrder at the cost of a plain comparison.
  std::vector<std::int64_t> keys;
  keys.reserve(ring.size());
  for (double value : ring) keys.push_back(total_order_key(value));
  const auto middle = keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2);
  std::nth_element(keys.begin(), middle, keys.end());
  return from_total_order_key(*middle);
}

std::optional<double> consensus_mid(const SymbolState& state, platform::async::Instant now) {
  FixedList<double, kVenueCount> mids;
  for (const model::VenueQuote& quote : fresh_quotes(state, now)) {
    mids.push_back((quote.bid + quote.ask) * 0.5);
  }
  if (mids.size() < 2) return std::nullopt;
  const auto order = largest_first_order<kVenueCount>(mids, [](double mid) { return mid; });
  // Largest first: the middle position holds the lower of the two middle mids for an even count.
  const std::size_t middle = mids.size() / 2;
  const double lower = mids[order[middle]];
  if (mids.size() % 2 == 1) return lower;
  return (lower + mids[order[middle - 1]]) * 0.5;
}

}  // namespace kelvaro::market
