// The good round the tests build is what the engine makes of a real receiver's answers, so that
// a test built on it stores, watches and shows what a locked Z3801A gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnd/engine.h"
#include "tests/tarnd/good_round.h"
#include "tests/tarnd/receiver_text.h"

namespace tarn::daemon {
namespace {

TEST(GoodRound, IsWhatTheEngineMakesOfALockedReceiversAnswers) {
  constexpr std::int64_t kHostMs = 1'772'366'400'250;  // 2026-03-01T12:00:00.250Z
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "with the slow queries" : "fast queries only");
    std::vector<std::string> sent;
    QueryEngine engine([&](std::string_view line) { sent.emplace_back(line); }, 1920);
    std::int64_t now = 1'000'000'000;
    engine.startRound(now, kHostMs, {slow, false});
    // The form is set once per run, before the round proper.
    ASSERT_EQ(sent.back(), ":PTIM:TCOD:FORM F2");
    engine.receive("scpi > ", now += 10'000'000);
    const std::string answers[][2] = {
        {":PTIM:TINT?", "-4.1E-009"},
        {":DIAG:ROSC:EFC:ABS?", "+713392"},
        {":ROSC:HOLD:DUR?", "+0.00000E+000,0"},
        {":PTIM:GPS:SAT:TRAC:COUN?", "+5"},
        {":PTIM:TCOD?", test::t2At(kHostMs / 1000 + 1)},
        {":PTIM:GPS:SAT:VIS:PRED:COUN?", "+9"},
        {":PTIM:LEAP:ACC?", "+18"},
        {":ROSC:HOLD:TUNC:PRED?", "+4.320E-004,0"},
    };
    for (const auto& [command, reply] : answers) {
      if (!engine.busy()) break;
      ASSERT_EQ(sent.back(), command);
      engine.receive(test::reply(reply), now += 10'000'000);
    }
    const auto made = engine.takeRound();
    ASSERT_TRUE(made);
    Round good = test::goodRound(kHostMs, slow);
    good.asked.insert(good.asked.begin(), ":PTIM:TCOD:FORM F2");
    const Sample& m = made->sample;
    const Sample& g = good.sample;
    EXPECT_EQ(m.hostUtcMs, g.hostUtcMs);
    EXPECT_EQ(m.receiverUtc, g.receiverUtc);
    EXPECT_EQ(m.rolloverWeeks, g.rolloverWeeks);
    EXPECT_EQ(m.tintSeconds, g.tintSeconds);
    EXPECT_EQ(m.tintText, g.tintText);
    EXPECT_EQ(m.efcCounts, g.efcCounts);
    EXPECT_EQ(m.holdover, g.holdover);
    EXPECT_EQ(m.holdoverSeconds, g.holdoverSeconds);
    EXPECT_EQ(m.tracked, g.tracked);
    EXPECT_EQ(m.visible, g.visible);
    EXPECT_EQ(m.tfom, g.tfom);
    EXPECT_EQ(m.ffom, g.ffom);
    EXPECT_EQ(m.leap, g.leap);
    EXPECT_EQ(m.validity, g.validity);
    EXPECT_EQ(m.gpsMinusUtc, g.gpsMinusUtc);
    EXPECT_EQ(m.holdoverUncertaintySeconds, g.holdoverUncertaintySeconds);
    EXPECT_EQ(m.lineErrors, 0) << made->lineFaults.front();
    EXPECT_EQ(m.receiverErrors, 0);
    EXPECT_EQ(made->asked, good.asked);
    EXPECT_FALSE(made->status);
  }
}

TEST(GoodRound, WritesTheIntervalAsTheReceiverDoes) {
  Sample s;
  const std::pair<double, const char*> cases[] = {
      {-4.1e-9, "-4.1E-009"}, {2.53e-8, "+2.53E-008"}, {1.234e-7, "+1.234E-007"}};
  for (const auto& [seconds, text] : cases) {
    test::setTint(s, seconds);
    EXPECT_EQ(s.tintSeconds, seconds);
    EXPECT_EQ(s.tintText, text);
  }
  test::setTint(s, std::nullopt);
  EXPECT_FALSE(s.tintSeconds);
  EXPECT_EQ(s.tintText, "");
}

}  // namespace
}  // namespace tarn::daemon
