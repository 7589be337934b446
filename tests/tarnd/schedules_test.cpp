// When the service's jobs fall due: rounds and their slower queries, folding, the watchdog,
// readiness and the pause that lets a reply gather.
#include "tarnd/schedules.h"

#include <gtest/gtest.h>

namespace tarn::daemon {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(RoundSchedule, SlowQueriesAndTheStatusScreenRideInTheRoundsAfterTheirIntervals) {
  RoundSchedule rounds(1 * kSecond, 3 * kSecond, 5 * kSecond);
  const std::int64_t start = 100 * kSecond;
  rounds.restart(start);
  std::string plans;
  for (std::int64_t second = 0; second < 7; ++second) {
    const std::int64_t now = start + second * kSecond;
    ASSERT_TRUE(rounds.due(now));
    const RoundPlan plan = rounds.start(now);
    plans += plan.slow ? (plan.status ? 'B' : 'S') : (plan.status ? 'T' : '.');
    EXPECT_FALSE(rounds.due(now + kSecond - 1));
  }
  EXPECT_EQ(plans, "B..S.TS");
  // A line opened again starts with everything.
  rounds.restart(start + 7 * kSecond + 1);
  const RoundPlan plan = rounds.start(start + 7 * kSecond + 1);
  EXPECT_TRUE(plan.slow && plan.status);
}

TEST(RoundSchedule, ALateRoundIsFollowedAtOnceAndOnlyAWholeMissedIntervalIsSkipped) {
  struct Case {
    std::int64_t startedLateNs;  // after the round's time
    std::int64_t nextNs;         // after the round's time
  };
  const Case cases[] = {
      {0, kSecond},
      {kSecond / 2, kSecond},            // the next keeps its time
      {kSecond + kSecond / 2, kSecond},  // due already: followed at once
      {2 * kSecond, 3 * kSecond},        // a whole interval missed: one interval from now
      {5 * kSecond, 6 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startedLateNs);
    RoundSchedule rounds(kSecond, 60 * kSecond, 60 * kSecond);
    rounds.restart(0);
    rounds.start(c.startedLateNs);
    EXPECT_EQ(rounds.nextNs(), c.nextNs);
  }
}

TEST(FoldSchedule, FoldsPieceAfterPieceThenEveryTenMinutes) {
  FoldSchedule folds;
  EXPECT_TRUE(folds.due(0));
  folds.folded(5 * kSecond, true);
  EXPECT_TRUE(folds.due(5 * kSecond));
  folds.folded(6 * kSecond, false);
  EXPECT_FALSE(folds.due(605 * kSecond));
  EXPECT_TRUE(folds.due(606 * kSecond));
  folds.failed(606 * kSecond);
  EXPECT_EQ(folds.nextNs(), 1206 * kSecond);
}

TEST(WatchdogSchedule, IsToldTwiceAnIntervalAndNeverWithoutOne) {
  WatchdogSchedule none(std::nullopt, 0);
  EXPECT_FALSE(none.due(3600 * kSecond));
  EXPECT_EQ(none.dueNs(), std::nullopt);
  WatchdogSchedule watchdog(400'000'000, 10 * kSecond);
  EXPECT_EQ(watchdog.dueNs(), 10 * kSecond);  // at the start
  watchdog.told(10 * kSecond);
  EXPECT_FALSE(watchdog.due(10 * kSecond + 199'999'999));
  EXPECT_TRUE(watchdog.due(10 * kSecond + 200'000'000));
}

TEST(Readiness, ComesWithTheFirstRoundOrAfterHalfAMinuteAndIsToldOnce) {
  Readiness readiness(10 * kSecond);
  EXPECT_EQ(readiness.anywayAtNs(), 40 * kSecond);
  EXPECT_FALSE(readiness.anywayDue(40 * kSecond - 1));
  EXPECT_TRUE(readiness.anywayDue(40 * kSecond));
  EXPECT_TRUE(readiness.becomeReady());
  EXPECT_FALSE(readiness.becomeReady());
  EXPECT_TRUE(readiness.ready());
  EXPECT_FALSE(readiness.anywayDue(3600 * kSecond));
  EXPECT_EQ(readiness.anywayAtNs(), std::nullopt);
}

TEST(GatherWindow, LeavesThePortAloneForTwentyMillisecondsAfterAPartialRead) {
  GatherWindow gather;
  EXPECT_FALSE(gather.gathering(0));
  gather.partialRead(kSecond);
  EXPECT_TRUE(gather.gathering(kSecond));
  EXPECT_TRUE(gather.gathering(kSecond + 19'999'999));
  EXPECT_FALSE(gather.gathering(kSecond + 20'000'000));
  EXPECT_EQ(gather.untilNs(), kSecond + 20'000'000);
}

}  // namespace
}  // namespace tarn::daemon
