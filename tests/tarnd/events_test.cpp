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

// The receiver's time against its previous round's: the steps each case gives, one a round, as
// seconds added to the round's true time (the host's), and what is seen of time running back.
struct BackwardsCase {
  const char* name;
  std::vector<std::int64_t> offsets;  // receiver minus true time, round by round
  std::vector<char> leaps;            // the leap flag a round carries; '0' where not given
  Kinds seen;
};

TEST_F(EventsFixture, ATimeCodeRunningBackwardsIsAnEventWhenItStartsAndWhenItEnds) {
  const std::int64_t rollover = kGpsRolloverSeconds;  // 1024 weeks
  const BackwardsCase cases[] = {
      // 5 s back every round: one event when it starts, one when the code goes forward again.
      {"five seconds back a round",
       {0, -6, -12, -18, -24, -24},
       {},
       {"time code backwards", "time code forwards"}},
      {"one step back", {0, -30, -30, -30}, {}, {"time code backwards", "time code forwards"}},
      {"one second back a round",
       {0, -2, -4, -6, -5},
       {},
       {"time code backwards", "time code forwards"}},
      // A leap second: 23:59:60 reads as the next day's first second, so a second repeats; and
      // where the receiver announced one, the code may run one second back once, when its new
      // GPS - UTC is learnt a little late.
      {"announced leap second", {0, 0, 0, -2, -2}, {'+', '+', '0', '0', '0'}, {}},
      {"repeated second", {0, -1, -1}, {}, {}},
      {"five back despite a leap",
       {0, -6, -6},
       {'+', '+'},
       {"time code backwards", "time code forwards"}},
      // A week rollover begins or ends: corrected, the time runs on.
      {"rollover begins", {0, -rollover, -rollover}, {}, {"rollover detected"}},
      {"rollover ends", {-rollover, -rollover, 0, 0}, {}, {"rollover detected"}},
      // A date days away is its own event, when it begins and when it ends.
      {"date days early", {0, -5 * 86400, -5 * 86400, 0}, {}, {"time disagrees", "time agrees"}},
      {"backwards while days early",
       {-5 * 86400, -5 * 86400 - 5, -5 * 86400 - 4},
       {},
       {"time disagrees", "time code backwards", "time code forwards"}},
  };
  for (const BackwardsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EventDetector fresh;
    fresh.linkUp(0);
    Kinds seen;
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      Round r = test::goodRound((kHost + static_cast<std::int64_t>(i)) * 1000);
      *r.sample.receiverUtc += c.offsets[i];
      if (i < c.leaps.size()) r.sample.leap = c.leaps[i];
      r.sample.ffom.reset();  // its first value is an event of no concern here
      for (const Event& e : fresh.observe(r, static_cast<std::int64_t>(i) * kSecond))
        seen.push_back(e.kind);
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(EventsFixture, ABackwardsTimeCodeIsNamedWithTheTimesItGave) {
  detector.linkUp(0);
  kinds(locked());
  Round back = locked();
  *back.sample.receiverUtc -= 6;  // 5 s before the last round's
  const auto events = detector.observe(back, second * kSecond);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].kind, "time code backwards");
  EXPECT_EQ(events[0].detail, "2026-05-31T23:59:56Z after 2026-06-01T00:00:01Z");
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
