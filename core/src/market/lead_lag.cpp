/*
 * Measures which venue moves first. record_move turns a large enough change of a venue's mid into
 * a PriceMove, drops expired moves, and pairs the new one with pending moves of other venues in
 * the same direction. Each pair adds one signed lag to the ring of those two venues, and the new
 * move then waits in state.moves for later followers.
 */
#include "market/lead_lag.hpp"

#include <algorithm>
#include <cmath>

#include "market/durations.hpp"

namespace kelvaro::market {
namespace {

// The move in basis points, if the mid moved far enough from the reference; a NaN is no move.
std::optional<double> detect_move(VenueState& venue, double mid, double threshold_bps) {
  // The first quote becomes its own reference and so measures a move of 0. Later, a reference of
  // 100 and a mid of 100.1 give 10 basis points.
  if (!venue.ref_mid) venue.ref_mid = mid;
  const double move = (mid - *venue.ref_mid) / *venue.ref_mid * 10000.0;
  // Written as a negated >= because every comparison with NaN is false; a plain < would let NaN
  // through as a move.
  if (!(std::fabs(move) >= threshold_bps)) return std::nullopt;
  return move;
}

void prune_moves(std::deque<PriceMove>& moves, platform::async::Instant at, Duration window) {
  std::erase_if(moves, [&](const PriceMove& m) { return elapsed(m.at, at) > window; });
}

bool inside_own_move(const std::deque<PriceMove>& moves, const PriceMove& move) {
  return std::ranges::any_of(
      moves, [&](const PriceMove& m) { return m.venue == move.venue && m.up == move.up; });
}

void add_sample(std::deque<double>& ring, double sample, std::uint64_t limit) {
  ring.push_back(sample);
  while (ring.size() > limit) ring.pop_front();
}

// Pairs the new move once with every other venue's pending move in the same direction.
void pair_with_pending(SymbolState& state, const PriceMove& move) {
  const std::size_t mover = model::venue_index(move.venue);
  for (PriceMove& pending : state.moves) {
    if (pending.up != move.up || pending.seen[mover]) continue;
    pending.seen[mover] = true;
    const double lag = millis_f64(elapsed(pending.at, move.at));
    const std::size_t leader = model::venue_index(pending.venue);
    const std::size_t lo = std::min(leader, mover);
    const std::size_t hi = std::max(leader, mover);
    // One ring serves both orders of a pair, and the sign tells who led: positive for the lower
    // venue index. If venue 2 moves 40 ms before venue 0, ring [0][2] receives -40.
    add_sample(state.lag_rings[lo][hi], leader == lo ? lag : -lag, state.settings.lag_window);
  }
}

}  // namespace

void record_move(SymbolState& state, const model::VenueQuote& quote) {
  VenueState& venue = state.venues[model::venue_index(quote.venue)];
  const double mid = (quote.bid + quote.ask) * 0.5;
  const std::optional<double> move = detect_move(venue, mid, state.settings.move_bps);
  if (!move) return;
  // The reference advances even if the move is dropped below as a repeat, so the next move is
  // measured from here.
  venue.ref_mid = mid;
  const PriceMove detected{.at = quote.received, .up = *move > 0, .venue = quote.venue};
  // Pruning comes first so that an expired move of the same venue and direction cannot suppress
  // this one.
  prune_moves(state.moves, detected.at, state.settings.move_window);
  if (inside_own_move(state.moves, detected)) return;
  pair_with_pending(state, detected);
  state.moves.push_back(detected);
}

}  // namespace kelvaro::market
