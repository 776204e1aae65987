// The kind of every line that the market engine writes into a symbol's event log: the kind
// gives the line its colour in the page, so a line of the wrong kind looks like another event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "market/gate_reports.hpp"
#include "market/market_engine.hpp"
#include "market/snapshot_builder.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::ConnState;
using model::LogKind;
using model::Venue;
using test_support::quote_event;
using test_support::status_event;

using Line = std::pair<std::string, LogKind>;

// Drives one symbol through connecting, an opportunity, silence, a return, a lost connection and
// two Gate reports, then compares the whole log at once. An extra, absent or reordered line
// therefore fails as surely as a wrong kind.
TEST(EventKinds, EveryLineOfTheEngineCarriesTheKindOfItsEvent) {
  test_support::ScratchDir dir;
  auto clock = std::make_shared<test_support::ManualClock>();
  test_support::EngineUnderTest under_test =
      test_support::engine_under_test(dir / "watchlist.json", clock);
  MarketEngine& engine = under_test.engine;
  start_watchlist(engine, {model::Asset{.symbol = "BTC"}});
  // The snapshot is dropped. The call is made for its side effect: moving the clock writes nothing
  // by itself, and the late lines appear when a snapshot is built.
  auto tick = [&] { build_snapshot(engine.symbols, {}, clock->mono_now(), *clock); };

  on_feed_event(engine, status_event(Venue::Binance, ConnState::Connected));
  on_feed_event(engine, status_event(Venue::OKX, ConnState::Connected));
  // Mids of 99 and 101: buying at 100 and selling at 101 gains 100 bps, 80 after both fees.
  on_feed_event(engine, quote_event(Venue::Binance, 98, 100, clock->mono_now()));
  on_feed_event(engine, quote_event(Venue::OKX, 101, 101, clock->mono_now()));
  // Exactly the 5 s limit, at which a quote stops being fresh, so the next tick finds both venues
  // late.
  clock->advance(5s);
  tick();
  // Just Binance returns. OKX is already marked late and gets no second line, and one fresh venue
  // can't form a new opportunity.
  on_feed_event(engine, quote_event(Venue::Binance, 98, 100, clock->mono_now()));
  tick();
  on_feed_event(engine, status_event(Venue::OKX, ConnState::Reconnecting));
  // Marks BTC's check as under way, the state in which a report normally arrives.
  take_due_gate_checks(engine);
  on_gate_report(engine, {.symbol = model::SharedText("BTC"), .result = model::GateNotListed{}});
  on_gate_report(engine, {.symbol = model::SharedText("BTC"),
                          .result = model::GateCoinAdded{.deposits_open = true}});

  const Line expected[] = {
      {"Binance connected", LogKind::Conn},
      {"OKX connected", LogKind::Conn},
      {"Buy Binance / sell OKX: +100.00 bps (+1.0000 %) gross, +80.00 bps (+0.8000 %) net",
       LogKind::Opp},
      {"Binance is late: no quote for 5.0s", LogKind::Stale},
      {"OKX is late: no quote for 5.0s", LogKind::Stale},
      {"Binance quoting again", LogKind::Stale},
      {"OKX disconnected, reconnecting", LogKind::Conn},
      {"BTC: Gate does not list the coin; checking every 60 s", LogKind::Listing},
      {"BTC: Gate added the coin with deposits open, no USDT pair yet (was: not on Gate)",
       LogKind::Listing},
  };
  // The engine keeps its events newest first, so inserting each at the front restores the order in
  // which they were written.
  std::vector<Line> written;
  for (const model::LogEntry& entry : engine.symbols[0].events)
    written.insert(written.begin(), {entry.text, entry.kind});
  EXPECT_THAT(written, ::testing::ElementsAreArray(expected));
}

}  // namespace
}  // namespace kelvaro::market
