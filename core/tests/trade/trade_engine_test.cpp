/*
 * Checks the engine's handling of trade records without running its task: which statuses end a
 * trade, how a status is written out, and how a change reaches readers. Tests change the engine's
 * own state directly and read the published copy beside it. The two differ until something
 * publishes, and the version counts how often that happened. Setting a status finds the record by
 * number, replaces its status and publishes; a final status also writes a log line.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/log/log.hpp"
#include "support/log_lines.hpp"
#include "support/scratch_dir.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::trade {
namespace {

using test_support::lines_without_time;
using test_support::ScratchDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TradeStatus rejected(std::string message) {
  return {TradeStatus::Rejected{std::move(message)}};
}
TradeStatus failed(std::string message) {
  return {TradeStatus::Failed{std::move(message)}};
}

// Sizes grow with the number, 0.1 SOL for record 1 and 0.3 for record 3, so records differ in more
// than their id.
TradeRecord record(std::uint64_t id) {
  TradeRecord made;
  made.id = id;
  made.time = "12:00:00";
  made.size_sol = 0.1 * static_cast<double>(id);
  return made;
}

// The three statuses of a running swap are not final; the two successes and two kinds of refusal
// are. The log lines tested below depend on this split.
TEST(TradeStatus, FinalFromSimulatedOn) {
  EXPECT_FALSE(is_final({TradeStatus::Quoting{}}));
  EXPECT_FALSE(is_final({TradeStatus::Simulating{}}));
  EXPECT_FALSE(is_final({TradeStatus::Confirming{}}));
  EXPECT_TRUE(is_final({TradeStatus::Simulated{}}));
  EXPECT_TRUE(is_final({TradeStatus::Confirmed{}}));
  EXPECT_TRUE(is_final(rejected("x")));
  EXPECT_TRUE(is_final(failed("x")));
}

TEST(TradeStatus, DebugTextQuotesAndEscapesTheMessage) {
  const std::pair<TradeStatus, std::string_view> cases[] = {
      {{TradeStatus::Quoting{}}, "Quoting"},
      {{TradeStatus::Simulating{}}, "Simulating"},
      {{TradeStatus::Confirming{}}, "Confirming"},
      {{TradeStatus::Simulated{}}, "Simulated"},
      {{TradeStatus::Confirmed{}}, "Confirmed"},
      {rejected("no wallet loaded"), R"(Rejected("no wallet loaded"))"},
      {failed(R"(simulation: {"InstructionError":[2,"x"]} a | b)"),
       R"(Failed("simulation: {\"InstructionError\":[2,\"x\"]} a | b"))"},
      {failed("C:\\x\nnext\tline\r\x01\x7f"), R"(Failed("C:\\x\nnext\tline\r\u{1}\u{7f}"))"},
      {failed("höhe €"), "Failed(\"höhe €\")"},
      {rejected(""), R"(Rejected(""))"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(status_debug_text(status), text);
}

class TradeEngineState : public ::testing::Test {
 protected:
  TradeEngineState() {
    // Newest first, as the engine keeps them, so record 2 is at index 1 and record 1 at index 2.
    // Filling the state publishes nothing, and versions start at 0 in these tests.
    for (std::uint64_t id : {3, 2, 1}) engine().state.trades.push_back(record(id));
  }

  TradeEngine& engine() { return under_test_.engine; }
  platform::async::LatestReader<TradeState>& published() { return under_test_.published; }

  ScratchDir dir_;
  // Uses dir_, so it must stay declared after it. Names under .invalid never resolve, so no real
  // node can be reached.
  test_support::TradeEngineUnderTest under_test_ =
      test_support::trade_engine_under_test("https://rpc.invalid", dir_.path(), false);
};

// The note and the quoted price are changed after publishing and must not show in the copy:
// readers hold a snapshot, not a view of the engine's state.
TEST_F(TradeEngineState, PublishingCopiesTheStateWhole) {
  engine().state.notes = {"a note"};
  publish_trade_state(engine());
  engine().state.notes.push_back("later");
  engine().state.trades.front().quoted = 150.0;
  const TradeState shown = published().current();
  EXPECT_THAT(shown.notes, ElementsAre("a note"));
  EXPECT_EQ(shown.trades.size(), 3u);
  EXPECT_EQ(shown.trades.front().quoted, std::nullopt);
  EXPECT_EQ(published().version(), 1u);
}

TEST_F(TradeEngineState, FindsTheRecordByItsNumber) {
  // The result points into the engine's own list, so a write through it changes the state at once
  // but is not published. Number 2 is at index 1, which tells a search by number from one by
  // index.
  platform::Result<TradeRecord*> record = trade_record_mut(engine(), 2);
  ASSERT_TRUE(record);
  (*record)->quoted = 140.0;
  EXPECT_EQ(engine().state.trades[1].quoted, 140.0);
  EXPECT_EQ(engine().state.trades[0].quoted, std::nullopt);
}

// Reading and setting fail with the same error when no record has the number. The failed set must
// leave no trace, neither a publication nor a log line.
TEST_F(TradeEngineState, AMissingRecordIsTheErrorThatEndsTheTask) {
  platform::log::LogCapture capture;
  platform::Result<TradeRecord*> record = trade_record_mut(engine(), 9);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().full(), "record exists while its swap runs");
  platform::Result<void> set = set_trade_status(engine(), 9, {TradeStatus::Confirmed{}});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().full(), "record exists while its swap runs");
  EXPECT_EQ(published().version(), 0u);
  EXPECT_THAT(capture.lines(), IsEmpty());
}

// Each step is published so that readers can follow a running swap, but the log stays quiet until
// the trade ends.
TEST_F(TradeEngineState, IntermediateStatusesPublishWithoutALogLine) {
  platform::log::LogCapture capture;
  ASSERT_TRUE(set_trade_status(engine(), 2, {TradeStatus::Simulating{}}));
  EXPECT_EQ(published().current().trades[1].status, TradeStatus{TradeStatus::Simulating{}});
  ASSERT_TRUE(set_trade_status(engine(), 2, {TradeStatus::Confirming{}}));
  EXPECT_EQ(published().version(), 2u);
  EXPECT_EQ(published().current().trades[1].status, TradeStatus{TradeStatus::Confirming{}});
  EXPECT_THAT(capture.lines(), IsEmpty());
}

TEST_F(TradeEngineState, FinalStatusesAreLoggedThenPublished) {
  platform::log::LogCapture capture;
  // Put in front, so record 3 moves from index 0 to 1 and the second change must still find it by
  // number.
  engine().state.trades.insert(engine().state.trades.begin(), record(7));
  ASSERT_TRUE(set_trade_status(engine(), 7, {TradeStatus::Confirmed{}}));
  ASSERT_TRUE(set_trade_status(engine(), 3, rejected(R"(say "no")")));
  EXPECT_THAT(lines_without_time(capture),
              ElementsAre("INFO kelvaro_core::trade: trade #7: Confirmed",
                          R"(INFO kelvaro_core::trade: trade #3: Rejected("say \"no\""))"));
  EXPECT_EQ(published().version(), 2u);
  EXPECT_EQ(published().current().trades[0].status, TradeStatus{TradeStatus::Confirmed{}});
}

// The message "first" must not survive the change to a status that has none.
TEST_F(TradeEngineState, ANewStatusReplacesTheOldOneWhole) {
  ASSERT_TRUE(set_trade_status(engine(), 1, failed("first")));
  ASSERT_TRUE(set_trade_status(engine(), 1, {TradeStatus::Simulated{}}));
  EXPECT_EQ(engine().state.trades[2].status, TradeStatus{TradeStatus::Simulated{}});
  EXPECT_EQ(published().current().trades[2].status, TradeStatus{TradeStatus::Simulated{}});
}

}  // namespace
}  // namespace kelvaro::trade
