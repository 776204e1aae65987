/*
 * Prices buying at one venue's ask and selling at another's bid, and tracks when such a pair
 * starts to pay after fees. All three public functions draw on the same unsorted pair list, built
 * from the quotes fresh at `now`: one sorts it, one scans it for its largest gross, and the last
 * compares it with the state. That last step changes the state, so a new quote has to be stored
 * before it runs.
 */
#include "market/routes.hpp"

#include <fmt/format.h>

#include <cmath>

#include "market/fixed_list.hpp"
#include "market/freshness.hpp"
#include "market/total_order.hpp"

namespace kelvaro::market {
namespace {

// Every ordered pair of distinct venues.
constexpr std::size_t kMaxRoutes = kVenueCount * (kVenueCount - 1);

using RouteList = FixedList<model::Route, kMaxRoutes>;

double gross_of(const model::Route& route) {
  return route.gross_bps;
}

// The spread is taken relative to the average of both mids, so neither venue serves as the base.
// Buying at 99/100 and selling at 101/102 gives mids of 99.5 and 101.5, hence 1 / 100.5 * 10000,
// about 99.50 bps gross; with fees of 10 bps at both venues, about 79.50 net.
model::Route route_between(const model::VenueQuote& buy, const model::VenueQuote& sell,
                           const model::EngineSettings& settings) {
  const double buy_mid = (buy.bid + buy.ask) * 0.5;
  const double sell_mid = (sell.ask + sell.bid) * 0.5;
  const double gross = (sell.bid - buy.ask) / ((sell_mid + buy_mid) * 0.5) * 10000.0;
  const double net = gross - settings.fee_bps[model::venue_index(buy.venue)] -
                     settings.fee_bps[model::venue_index(sell.venue)];
  return model::Route{.gross_bps = gross,
                      .net_bps = net,
                      .best_gross_bps = gross,
                      .buy = buy.venue,
                      .sell = sell.venue};
}

std::string opportunity_text(const model::Route& route) {
  return fmt::format("Buy {} / sell {}: {:+.2f} bps ({:+.4f} %) gross, {:+.2f} bps ({:+.4f} %) net",
                     model::venue_label(route.buy), model::venue_label(route.sell), route.gross_bps,
                     route.gross_bps / 100.0, route.net_bps, route.net_bps / 100.0);
}

// In buy-venue, then sell-venue order.
RouteList unsorted_routes(const SymbolState& state, platform::async::Instant now) {
  const FreshQuotes fresh = fresh_quotes(state, now);
  RouteList routes;
  for (const model::VenueQuote& buy : fresh) {
    for (const model::VenueQuote& sell : fresh) {
      if (sell.venue != buy.venue) routes.push_back(route_between(buy, sell, state.settings));
    }
  }
  return routes;
}

}  // namespace

std::vector<model::Route> compute_routes(const SymbolState& state, platform::async::Instant now) {
  const RouteList routes = unsorted_routes(state, now);
  std::vector<model::Route> sorted;
  sorted.reserve(routes.size());
  // The order holds positions in `routes`, not routes, so the list itself stays unmoved.
  for (std::uint8_t position : largest_first_order<kMaxRoutes>(routes, gross_of)) {
    sorted.push_back(routes[position]);
  }
  return sorted;
}

std::optional<double> best_edge(const SymbolState& state, platform::async::Instant now) {
  std::optional<double> best;
  for (const model::Route& route : unsorted_routes(state, now)) {
    // Comparing by total order instead of `<` keeps a NaN from making the result depend on the
    // scan order.
    if (!best || total_less(*best, route.gross_bps)) best = route.gross_bps;
  }
  return best;
}

// The pairs are independent of each other, so only the lines need the route order: the
// routes are sorted only when some pair opens, which keeps the per-quote update cheap.
void update_routes(SymbolState& state, platform::async::Instant now,
                   const platform::async::Clock& clock) {
  RouteList opened;
  for (const model::Route& route : unsorted_routes(state, now)) {
    const std::size_t buy = model::venue_index(route.buy);
    const std::size_t sell = model::venue_index(route.sell);
    // A NaN spread leaves the stored value; a NaN stored value is replaced.
    double& best = state.best_gross[buy][sell];
    if (route.gross_bps > best || std::isnan(best)) best = route.gross_bps;
    // A net spread of exactly zero, or NaN, counts as closed.
    const bool open = route.net_bps > 0;
    // The stored flag still tells the previous state here, so the line below must come after this
    // test. Net spreads of 3, 5, -1 and 2 bps in turn write a line at 3 and at 2.
    if (open && !state.open_edges[buy][sell]) opened.push_back(route);
    state.open_edges[buy][sell] = open;
  }
  if (opened.empty()) return;
  for (std::uint8_t position : largest_first_order<kMaxRoutes>(opened, gross_of)) {
    model::push_log(state.events, model::LogKind::Opp, opportunity_text(opened[position]),
                    clock.wall_at(now));
  }
}

}  // namespace kelvaro::market
