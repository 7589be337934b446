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

TEST(Wakeups, EachJobWaitsForItsTimeOrForWhatMustHappenFirst) {
  using Ns = std::optional<std::int64_t>;
  constexpr std::int64_t kNow = 50 * kSecond;
  struct Case {
    const char* name;
    WaitState state;
    bool gathering;
    bool pollPort;
    Ns reopen, round, reply, gatherEnd, fold;
  };
  RoundSchedule rounds(kSecond, 60 * kSecond, 60 * kSecond);
  rounds.restart(49 * kSecond);
  rounds.start(49 * kSecond);  // the next at 50 s
  FoldSchedule folds;
  folds.folded(kNow, true);  // more to fold at once
  const Ns none = std::nullopt;
  // The line and the engine as the service loop finds them.
  const WaitState down{false, 52 * kSecond, false, none, true};
  // Lost in the middle of a round: the engine waits for the line's return, folding does not.
  const WaitState downMidRound{false, 52 * kSecond, true, 51 * kSecond, true};
  const WaitState idle{true, 0, false, none, true};
  const WaitState inARound{true, 0, true, 53 * kSecond, true};
  const WaitState databaseRefusing{true, 0, false, none, false};
  const Case cases[] = {
      // name, state, gathering, pollPort, then reopen, round, reply, gatherEnd, fold
      {"down", down, false, false, 52 * kSecond, none, none, none, kNow},
      {"down mid-round", downMidRound, false, false, 52 * kSecond, none, none, none, kNow},
      {"idle", idle, false, true, none, 50 * kSecond, none, none, kNow},
      {"in a round", inARound, false, true, none, none, 53 * kSecond, none, none},
      {"gathering a reply", inARound, true, false, none, none, 53 * kSecond,
       kNow + GatherWindow::kGatherNs, none},
      {"database refusing", databaseRefusing, false, true, none, 50 * kSecond, none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatherWindow gather;
    if (c.gathering) gather.partialRead(kNow);
    Readiness readiness(0);
    const Wakeups next = nextWakeups(c.state, rounds, gather, folds, readiness,
                                     WatchdogSchedule(std::nullopt, 0), kNow);
    EXPECT_EQ(next.pollPort, c.pollPort);
    EXPECT_EQ(next.reopenNs, c.reopen);
    EXPECT_EQ(next.roundNs, c.round);
    EXPECT_EQ(next.replyNs, c.reply);
    EXPECT_EQ(next.gatherEndNs, c.gatherEnd);
    EXPECT_EQ(next.foldNs, c.fold);
    EXPECT_EQ(mayFold(c.state), c.fold.has_value());
    // Whatever the line does, readiness and the watchdog keep their own times.
    EXPECT_EQ(next.readyNs, Readiness::kAnywayAfterNs);
    EXPECT_EQ(next.watchdogNs, std::nullopt);
  }
}

}  // namespace
}  // namespace tarn::daemon
