/*
 * Checks the sliding 60 s window that limits Jupiter requests, and the quote period derived from
 * the same budget. wait sleeps until it can take slots, while try_take answers at once and refuses
 * if too few would remain for the reserve. The budget and the fixture share one ManualClock, whose
 * sleeps are recorded and move its time forward, so the tests run without real delays and can
 * compare each sleep exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jupiter/client.hpp"
#include "jupiter/request_budget.hpp"
#include "platform/async/runtime.hpp"
#include "support/manual_clock.hpp"

namespace kelvaro::jupiter {
namespace {

using namespace std::chrono_literals;
using test_support::ManualClock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RequestBudgetTest : public ::testing::Test {
 protected:
  // Starts again with an empty window but keeps the clock and its recorded sleeps. Call it before
  // wait or fill, which use budget_ without a null check.
  RequestBudget& budget(std::uint32_t rpm) {
    budget_ = std::make_unique<RequestBudget>(rpm, clock_);
    return *budget_;
  }
  void wait(std::uint32_t n) {
    auto done = platform::async::block_on(budget_->wait(n));
    ASSERT_TRUE(done) << done.error().full();
  }
  // Takes `count` slots one at a time, a second apart, the last one at the clock's now.
  void fill(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // No step before the first slot, so 13 slots span 12 s and the clock ends on the last one.
      if (i > 0) clock_->advance(1s);
      ASSERT_TRUE(budget_->try_take(1, 0));
    }
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::unique_ptr<RequestBudget> budget_;
};

TEST_F(RequestBudgetTest, WaitTakesAtOnceWhileSlotsAreFree) {
  budget(13);
  fill(12);
  wait(1);
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
  EXPECT_EQ(budget_->used(), 13u);
}

TEST_F(RequestBudgetTest, FullWindowSleepsUntilTheOldestSlotIsSixtySecondsOld) {
  budget(13);
  fill(13);  // the oldest slot is 12 s old
  wait(1);
  // 60 s less the oldest slot's 12 s is 48 s. That slot then leaves as the new one enters, so the
  // count stays 13.
  EXPECT_THAT(clock_->sleeps(), ElementsAre(48s));
  EXPECT_EQ(budget_->used(), 13u);
}

TEST_F(RequestBudgetTest, SleepsTenMillisecondsWhenTheSlotFreesSooner) {
  budget(1);
  fill(1);
  clock_->advance(60s - 4ms);
  wait(1);
  // Just 4 ms remain, but a sleep is at least 10 ms long.
  EXPECT_THAT(clock_->sleeps(), ElementsAre(10ms));
}

TEST_F(RequestBudgetTest, ASlotLeavesTheWindowAtExactlySixtySeconds) {
  budget(1);
  fill(1);
  clock_->advance(60s - 1ns);
  EXPECT_FALSE(budget_->try_take(1, 0));
  clock_->advance(1ns);
  EXPECT_TRUE(budget_->try_take(1, 0));
}

TEST_F(RequestBudgetTest, AClockReadingBeforeASlotCountsAsNoTime) {
  budget(1);
  fill(1);
  // With the slot at 0 and the clock at -5 s, the age counts as zero and the wait is 60 s. That
  // ends at 55 s, which leaves 5 s more.
  clock_->advance(-5s);
  wait(1);
  // The whole window first, then the 5 s the clock was behind.
  EXPECT_THAT(clock_->sleeps(), ElementsAre(60s, 5s));
}

TEST_F(RequestBudgetTest, TryTakeLeavesTheReserveAndRecordsNothingWhenRefused) {
  budget(60);
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(budget_->try_take(2, 10)) << i;
  // 50 slots are used. Two more plus the reserve of 10 would make 62, above the budget of 60.
  EXPECT_FALSE(budget_->try_take(2, 10));
  EXPECT_EQ(budget_->used(), 50u);
  // Searches and trades still get the ten reserved slots without waiting.
  for (int i = 0; i < 10; ++i) wait(1);
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
  EXPECT_EQ(budget_->used(), 60u);
}

TEST_F(RequestBudgetTest, QuoteFeedNeverTakesFromABudgetOfElevenOrLess) {
  budget(11);
  // Two slots and a reserve of 10 need 12, so 11 can't serve them even when the window is empty.
  EXPECT_FALSE(budget_->try_take(2, 10));
  budget(12);
  EXPECT_TRUE(budget_->try_take(2, 10));
  EXPECT_FALSE(budget_->try_take(2, 10));
}

TEST_F(RequestBudgetTest, AskingForMoreThanTheWholeBudgetWaitsForAnEmptyWindowAndReturns) {
  budget(2);
  // The request for 5 is cut to the budget of 2; otherwise it could not be met and the wait would
  // not end.
  wait(5);
  EXPECT_THAT(clock_->sleeps(), IsEmpty());
  EXPECT_EQ(budget_->used(), 2u);
  clock_->advance(20s);
  wait(3);
  EXPECT_THAT(clock_->sleeps(), ElementsAre(40s));
  EXPECT_EQ(budget_->used(), 2u);
}

TEST_F(RequestBudgetTest, TwoWaitersRecheckAfterSleepingAndTheFirstToLookTakesTheSlot) {
  budget(1);
  fill(1);
  clock_->advance(30s);
  std::vector<std::string> served;
  // The coroutines use the closure's captures after each suspension, so waiter must outlive
  // io.run(). The name is taken by value, which gives each coroutine its own copy.
  auto waiter = [&](std::string name) -> boost::asio::awaitable<void> {
    co_await budget_->wait(1);
    served.push_back(name);
  };
  boost::asio::io_context io;
  boost::asio::co_spawn(io, waiter("first"), boost::asio::detached);
  boost::asio::co_spawn(io, waiter("second"), boost::asio::detached);
  io.run();
  // The first sleeps 30 s; the second then finds the slot free and takes it; the first looks
  // again, finds the window full and sleeps the whole window.
  EXPECT_THAT(served, ElementsAre("second", "first"));
  EXPECT_THAT(clock_->sleeps(), ElementsAre(30s, 60s));
}

struct IntervalCase {
  std::optional<std::uint32_t> rpm;
  std::chrono::nanoseconds period;
};

TEST(QuoteInterval, FollowsTheBudget) {
  // The periods fit 120 s / (rpm - 10), held between 1 s and 60 s: a quote round costs two slots,
  // paid from what the reserve of 10 leaves. For 60 that is 120 / 50 = 2.4 s, and for 100 it is
  // 120 / 90 s, truncated to whole nanoseconds. At 10 or less the divisor would be zero or
  // negative, and the period is 60 s.
  const IntervalCase cases[] = {
      {0, 60s},  // raised to 1
      {1, 60s},
      {12, 60s},
      {13, 40s},
      {14, 30s},
      {20, 12s},
      {30, 6s},
      {40, 4s},
      {50, 3s},
      {60, 2400ms},
      {70, 2s},
      {100, 1333333333ns},
      {120, 1090909091ns},
      {130, 1s},
      {131, 1s},
      {4'000'000'000u, 1s},
      {std::nullopt, 6s},  // keyless default 30
  };
  for (const IntervalCase& c : cases) {
    const SharedJupiterClient client = jupiter_client(std::nullopt, c.rpm, platform::Endpoints{});
    EXPECT_EQ(quote_interval(*client), c.period) << c.rpm.value_or(0);
  }
}

}  // namespace
}  // namespace kelvaro::jupiter
