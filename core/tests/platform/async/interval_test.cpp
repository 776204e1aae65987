#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/async/interval.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/timer.hpp"

namespace kelvaro::platform::async {
namespace {

using namespace std::chrono_literals;

struct ScheduleCase {
  MissedTick policy;
  Duration served_late_by;
  Duration next_after_due;
};

TEST(NextTickDue, FollowsEachMissedTickPolicy) {
  const Instant due = Instant{} + 1000s;
  const Duration period = 10ms;
  const std::vector<ScheduleCase> cases = {
      // On time, or late within the tolerance: the schedule stands whatever the policy.
      {MissedTick::Burst, 0ms, 10ms},
      {MissedTick::Delay, 0ms, 10ms},
      {MissedTick::Skip, 0ms, 10ms},
      {MissedTick::Delay, 5ms, 10ms},
      {MissedTick::Skip, 5ms, 10ms},
      // Late: Burst keeps the schedule, Delay restarts it, Skip rejoins it.
      {MissedTick::Burst, 25ms, 10ms},
      {MissedTick::Delay, 25ms, 35ms},
      {MissedTick::Skip, 25ms, 30ms},
      {MissedTick::Delay, 6ms, 16ms},
      {MissedTick::Skip, 6ms, 10ms},
      // Served exactly on a later tick of the schedule: Skip moves to the one after it.
      {MissedTick::Skip, 30ms, 40ms},
      {MissedTick::Burst, 30ms, 10ms},
  };
  for (const ScheduleCase& c : cases) {
    EXPECT_EQ(next_tick_due(c.policy, due, due + c.served_late_by, period), due + c.next_after_due)
        << "policy " << int(c.policy) << ", late by " << c.served_late_by.count() << " ns";
  }
}

TEST(Interval, ZeroPeriodBecomesOneNanosecond) {
  Interval interval(0ms, MissedTick::Skip, mono_now());
  EXPECT_EQ(interval.period(), Duration(1));
  ASSERT_TRUE(interval.select_take());
  ASSERT_TRUE(interval.select_take());
}

constexpr Duration period = 20ms;
constexpr Duration consumer_busy = 75ms;

// Ticks once, is busy for several periods, then ticks three more times. The checks hold however
// late the machine runs the test: each bounds a due instant by instants measured around it.
struct LateConsumer {
  Instant first_due;
  std::vector<Instant> dues;
  Instant after_first_tick;  // when the first tick was returned
  Instant resumed;           // when the busy spell ended
  Instant after_late_tick;   // when the late tick was returned
  bool never_early = true;   // no tick returned before it was due
};

asio::awaitable<void> tick_with_late_consumer(MissedTick policy, LateConsumer& run) {
  Interval interval(period, policy);
  run.first_due = interval.next_due();
  auto record = [&run](Instant due) {
    if (mono_now() < due) run.never_early = false;
    run.dues.push_back(due);
  };
  record(co_await interval.tick());
  run.after_first_tick = mono_now();
  co_await sleep(consumer_busy);
  run.resumed = mono_now();
  record(co_await interval.tick());
  run.after_late_tick = mono_now();
  record(co_await interval.tick());
  record(co_await interval.tick());
}

LateConsumer run_late_consumer(MissedTick policy) {
  LateConsumer run;
  EXPECT_TRUE(block_on(tick_with_late_consumer(policy, run)));
  EXPECT_EQ(run.dues.size(), 4u);
  EXPECT_TRUE(run.never_early);
  EXPECT_EQ(run.dues[0], run.first_due);
  EXPECT_LT(run.dues[1], run.resumed) << "the late tick reports its own due instant";
  return run;
}

bool on_first_schedule(const LateConsumer& run, Instant due) {
  return (due - run.first_due) % period == Duration(0);
}

TEST(Interval, BurstFiresEveryMissedTick) {
  LateConsumer run = run_late_consumer(MissedTick::Burst);
  for (std::size_t tick = 1; tick < run.dues.size(); ++tick)
    EXPECT_EQ(run.dues[tick], run.first_due + int(tick) * period) << tick;
}

TEST(Interval, DelayCountsThePeriodFromTheLateTick) {
  LateConsumer run = run_late_consumer(MissedTick::Delay);
  EXPECT_GE(run.dues[1], run.first_due + period);
  EXPECT_LE(run.dues[1], run.after_first_tick + period);
  EXPECT_GE(run.dues[2], run.resumed + period);
  EXPECT_LE(run.dues[2], run.after_late_tick + period);
  EXPECT_GE(run.dues[3], run.dues[2] + period);
}

TEST(Interval, SkipRejoinsTheFirstSchedule) {
  LateConsumer run = run_late_consumer(MissedTick::Skip);
  for (Instant due : run.dues) EXPECT_TRUE(on_first_schedule(run, due));
  EXPECT_GT(run.dues[2], run.resumed);
  EXPECT_LE(run.dues[2], run.after_late_tick + period);
  EXPECT_GT(run.dues[3], run.dues[2]);
}

}  // namespace
}  // namespace kelvaro::platform::async
