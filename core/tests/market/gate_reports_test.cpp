/*
 * Checks the cycle of Gate listing checks. take_due_gate_checks hands out the symbols to ask about
 * and marks them as under way; on_gate_report clears the mark and, on success, stores the listing
 * and writes a line if it is news. A failed check goes to the log and leaves the stored listing
 * alone, and a symbol that Gate already trades is not handed out again. The tests call the two in
 * that order on one engine with three symbols and read back its state, its event lines and the
 * captured log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/gate_reports.hpp"
#include "platform/log/log.hpp"
#include "support/log_lines.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::market {
namespace {

using model::GateListing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> texts(const std::vector<model::SharedText>& symbols) {
  std::vector<std::string> result;
  for (const model::SharedText& symbol : symbols) result.push_back(symbol.str());
  return result;
}

// Wraps a listing as a successful report. Tests of failure build theirs in place, as the result
// then holds an error.
model::GateReport listing(const std::string& symbol, GateListing state) {
  return {.symbol = model::SharedText(symbol), .result = state};
}

class GateReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests address symbols by position, so this order is fixed: BTC is 0, SOL is 1 and NEW is
    // 2.
    market::start_watchlist(engine_, {model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "SOL"},
                                      model::Asset{.symbol = "NEW"}});
  }

  market::SymbolState& state(std::size_t index) { return engine_.symbols[index]; }

  // The listing lines of one symbol, newest first.
  std::vector<std::string> listing_lines(std::size_t index) {
    // Filtering by kind keeps lines about other events from upsetting the exact comparisons.
    std::vector<std::string> lines;
    for (const model::LogEntry& entry : state(index).events)
      if (entry.kind == model::LogKind::Listing) lines.push_back(entry.text);
    return lines;
  }

  // The order of these members matters: under_test_ is built from the directory and the clock, and
  // engine_ refers into under_test_.
  test_support::ScratchDir dir_;
  std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
  test_support::EngineUnderTest under_test_ =
      test_support::engine_under_test(dir_ / "watchlist.json", clock_);
  market::MarketEngine& engine_ = under_test_.engine;
};

TEST_F(GateReportsTest, EverySymbolIsDueOnceUntilItsReportArrives) {
  EXPECT_THAT(texts(take_due_gate_checks(engine_)), ElementsAre("BTC", "SOL", "NEW"));
  EXPECT_THAT(texts(take_due_gate_checks(engine_)), IsEmpty());

  on_gate_report(engine_, listing("SOL", model::GateNotListed{}));
  // SOL is due at once although the clock has not moved, so the 60 s named in the event lines is
  // not enforced by this call. BTC and NEW still wait for their reports.
  EXPECT_THAT(texts(take_due_gate_checks(engine_)), ElementsAre("SOL"));
}

TEST_F(GateReportsTest, AFirstListingIsAnnouncedWithTheCheckingPeriod) {
  // The capture has to exist before the report arrives, since the announcement goes to the log as
  // well as to the symbol's events.
  platform::log::LogCapture log;
  take_due_gate_checks(engine_);
  on_gate_report(engine_, listing("BTC", model::GateNotListed{}));

  EXPECT_THAT(listing_lines(0),
              ElementsAre("BTC: Gate does not list the coin; checking every 60 s"));
  EXPECT_EQ(state(0).gate, GateListing(model::GateNotListed{}));
  EXPECT_THAT(test_support::lines_without_time(log),
              ElementsAre("INFO kelvaro_core::engine: BTC: Gate does not list the coin; "
                          "checking every 60 s"));
}

TEST_F(GateReportsTest, AChangeNamesTheStateBeforeItAndARepeatSaysNothing) {
  take_due_gate_checks(engine_);
  on_gate_report(engine_, listing("NEW", model::GateCoinAdded{.deposits_open = false}));
  // The same listing type with another deposits_open counts as a change. The next report equals
  // this one and adds nothing, so five reports give four lines.
  on_gate_report(engine_, listing("NEW", model::GateCoinAdded{.deposits_open = true}));
  on_gate_report(engine_, listing("NEW", model::GateCoinAdded{.deposits_open = true}));
  on_gate_report(engine_, listing("NEW", model::GatePairAdded{}));
  // Trading gets a line here because another state came before it; as the first known state it is
  // stored without one.
  on_gate_report(engine_, listing("NEW", model::GateTrading{}));

  EXPECT_THAT(
      listing_lines(2),
      ElementsAre(
          "NEW: Gate trades the USDT pair (was: Gate: pair added)",
          "NEW: Gate added the USDT pair, trading not open yet (was: Gate: deposits open)",
          "NEW: Gate added the coin with deposits open, no USDT pair yet (was: Gate: coin "
          "added)",
          "NEW: Gate added the coin, deposits closed, no USDT pair yet; checking every 60 s"));
}

TEST_F(GateReportsTest, TradingFromTheStartIsStoredQuietlyAndEndsTheChecks) {
  take_due_gate_checks(engine_);
  on_gate_report(engine_, listing("BTC", model::GateTrading{}));

  EXPECT_THAT(listing_lines(0), IsEmpty());
  EXPECT_EQ(state(0).gate, GateListing(model::GateTrading{}));
  // Reports for the other two make them due again. BTC's report has arrived as well, so its
  // absence below comes from trading and not from a check still under way.
  on_gate_report(engine_, listing("SOL", model::GateNotListed{}));
  on_gate_report(engine_, listing("NEW", model::GateNotListed{}));
  EXPECT_THAT(texts(take_due_gate_checks(engine_)), ElementsAre("SOL", "NEW"));
}

TEST_F(GateReportsTest, AFailureIsLoggedWithItsCausesAndKeepsTheKnownState) {
  take_due_gate_checks(engine_);
  on_gate_report(engine_, listing("BTC", model::GateCoinAdded{.deposits_open = true}));
  // Opened after the first report, so that report's own announcement is not among the captured
  // lines.
  platform::log::LogCapture log;
  on_gate_report(engine_,
                 {.symbol = model::SharedText("BTC"),
                  .result = std::unexpected(
                      platform::Error("connection refused").context("error sending request"))});

  EXPECT_EQ(state(0).gate, GateListing(model::GateCoinAdded{.deposits_open = true}));
  EXPECT_THAT(listing_lines(0), ::testing::SizeIs(1));
  EXPECT_THAT(test_support::lines_without_time(log),
              ElementsAre("WARN kelvaro_core::market: Gate listing check for BTC failed: error "
                          "sending request: connection refused"));
  // A failure also clears the mark, so BTC is tried again, while SOL and NEW are still under way.
  EXPECT_THAT(texts(take_due_gate_checks(engine_)), ElementsAre("BTC"));
}

TEST_F(GateReportsTest, AFirstFailureLeavesTheFirstSuccessItsAnnouncement) {
  take_due_gate_checks(engine_);
  on_gate_report(engine_, {.symbol = model::SharedText("SOL"), .result = platform::fail("down")});
  // Nothing is stored for a failure. The later success therefore counts as the first listing, and
  // its line has no "(was: ...)" part.
  EXPECT_FALSE(state(1).gate);
  take_due_gate_checks(engine_);
  on_gate_report(engine_, listing("SOL", model::GateDelisted{}));
  EXPECT_THAT(listing_lines(1),
              ElementsAre("SOL: Gate has delisted the coin; checking every 60 s"));
}

TEST_F(GateReportsTest, AReportForARemovedSymbolOnlyClearsItsCheck) {
  platform::log::LogCapture log;
  take_due_gate_checks(engine_);
  // Erasing moves SOL to position 0, so the check at the end goes over the remaining symbols and
  // not by position.
  engine_.symbols.erase(engine_.symbols.begin());  // BTC is no longer watched
  on_gate_report(engine_, {.symbol = model::SharedText("BTC"), .result = platform::fail("down")});

  // Even the failure is not logged, as nobody watches the symbol now.
  EXPECT_THAT(log.lines(), IsEmpty());
  // If the mark stayed, BTC would be held back as under way when it is watched again.
  EXPECT_FALSE(engine_.gate_in_flight.contains("BTC"));
  for (const market::SymbolState& each : engine_.symbols) EXPECT_FALSE(each.gate);
}

}  // namespace
}  // namespace kelvaro::market
