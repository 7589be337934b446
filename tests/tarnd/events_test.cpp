// Events from a stream of rounds: each condition when it begins and when it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/time/civil.h"
#include "tarnd/events.h"
#include "tarnd/time_check.h"
#include "tests/tarnd/good_round.h"

namespace tarn::daemon {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
const std::int64_t kHost = daysFromCivil(2026, 6, 1) * 86400;

struct EventsFixture : ::testing::Test {
  EventDetector detector;
  std::int64_t second = 0;

  Round locked() { return test::goodRound((kHost + second) * 1000); }
  std::vector<std::string> kinds(Round r) {
    std::vector<std::string> out;
    for (const Event& e : detector.observe(r, second * kSecond)) out.push_back(e.kind);
    second += 1;
    return out;
  }
};

using Kinds = std::vector<std::string>;

TEST_F(EventsFixture, HoldoverAndFigureOfMeritChangesAreEachOneEvent) {
  detector.linkUp(0);
  EXPECT_EQ(kinds(locked()), Kinds{"FFOM changed"});
  EXPECT_EQ(kinds(locked()), Kinds{});
  Round hold = locked();
  hold.sample.holdover = true;
  hold.sample.ffom = 2;
  EXPECT_EQ(kinds(hold), (Kinds{"holdover entered", "FFOM changed"}));
  EXPECT_EQ(kinds(hold), Kinds{});
  Round back = locked();
  back.sample.holdoverSeconds = 600;
  Round copy = back;
  const auto events = detector.observe(copy, second * kSecond);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].kind, "holdover left");
  EXPECT_EQ(events[0].detail, "after 600 s");
  EXPECT_EQ(events[1].detail, "2 -> 0 (locked and stable)");
}

TEST_F(EventsFixture, ARolloverIsCorrectedEveryTimeAndReportedOnce) {
  detector.linkUp(0);
  for (int i = 0; i < 3; ++i) {
    Round r = locked();
    const std::int64_t truth = *r.sample.receiverUtc;
    r.sample.receiverUtc = truth - kGpsRolloverSeconds;
    const auto events = detector.observe(r, second * kSecond);
    second += 1;
    EXPECT_EQ(r.sample.receiverUtc, truth);
    EXPECT_EQ(r.sample.rolloverWeeks, 1024);
    const bool reported = std::any_of(events.begin(), events.end(),
                                      [](const Event& e) { return e.kind == "rollover detected"; });
    EXPECT_EQ(reported, i == 0);
  }
  Round wrong = locked();
  wrong.sample.receiverUtc = kHost - 5 * 86400;
  EXPECT_EQ(kinds(wrong), Kinds{"time disagrees"});
  EXPECT_EQ(wrong.sample.receiverUtc, kHost - 5 * 86400);  // stored as sent
  EXPECT_EQ(kinds(locked()), Kinds{"time agrees"});
}

TEST_F(EventsFixture, AStoppedTimeCodeAndAStaleIntervalAreNoticed) {
  detector.linkUp(0);
  kinds(locked());
  Round stuck = locked();
  Kinds seen;
  for (int i = 0; i < 70; ++i) {
    Round r = stuck;
    r.sample.tintSeconds.reset();
    r.errors = {{":PTIM:TINT?", -230}};
    for (const std::string& k : kinds(r)) seen.push_back(k);
  }
  EXPECT_EQ(seen, (Kinds{"receiver error", "time code stalled", "TINT stale"}));
  EXPECT_EQ(kinds(locked()), (Kinds{"time code advancing", "TINT fresh"}));
  // The error is reported again once it has cleared and comes back.
  Round again = locked();
  again.errors = {{":PTIM:TINT?", -230}};
  EXPECT_EQ(kinds(again), Kinds{"receiver error"});
}

TEST_F(EventsFixture, ANoisyLineIsAnEventWhenItStartsAndWhenItEnds) {
  detector.linkUp(0);
  kinds(locked());
  Round noisy = locked();
  noisy.lineFaults = {"cut reply to :PTIM:TINT?"};
  EXPECT_EQ(kinds(noisy), Kinds{"line errors"});
  EXPECT_EQ(kinds(noisy), Kinds{});
  EXPECT_EQ(kinds(locked()), Kinds{"line clean"});
}

}  // namespace
}  // namespace tarn::daemon
