#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/program_end.h"
#include "common/tick_timer.h"

namespace tarn {
namespace {

TEST(TickTimer, PeriodIsEighteenUnitsASecondPlusOneInFive) {
  const std::pair<std::int32_t, std::int32_t> table[] = {
      {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {10, 182}, {60, 1092}, {86400, 1572480}};
  for (const auto& [seconds, units] : table) EXPECT_EQ(periodUnits(seconds), units) << seconds;
}

std::string failureOf(float updateSeconds) {
  try {
    TickTimer timer([] { return std::int64_t{0}; });
    timer.registerHandler(tickInterval(updateSeconds), [] {});
  } catch (const FatalError& failure) {
    return failure.message;
  }
  return "accepted";
}

TEST(TickTimer, IntervalRoundsHalfToEvenAndIsChecked) {
  EXPECT_EQ(tickInterval(1.5F), 2);
  EXPECT_EQ(tickInterval(2.5F), 2);
  EXPECT_EQ(tickInterval(3.5F), 4);
  EXPECT_EQ(tickInterval(0.5F), 0);
  EXPECT_EQ(failureOf(1), "accepted");
  EXPECT_EQ(failureOf(86400), "accepted");
  EXPECT_EQ(failureOf(86400.5F), "accepted");
  for (const float bad : {0.4F, 0.5F, -1.0F, 86400.6F, 86401.0F}) {
    EXPECT_EQ(failureOf(bad), "Illegal function call") << bad;
  }
  EXPECT_EQ(failureOf(3e9F), "Overflow");
  EXPECT_EQ(failureOf(-3e9F), "Overflow");
  EXPECT_EQ(failureOf(HUGE_VALF), "Overflow");
}

// Simulated time: the test moves the clock and calls service as a main loop would.
struct Simulation {
  std::int64_t nowNs = 5'000'000'000;
  std::vector<std::int64_t> ticks;
  TickTimer timer{[this] { return nowNs; }};

  static std::int64_t unitsToNs(std::int64_t units) {
    const __int128 scaled = static_cast<__int128>(units) * kUnitNumerator * 1'000'000'000;
    return static_cast<std::int64_t>((scaled + kUnitDenominator - 1) / kUnitDenominator);
  }
  // Advances in steps of stepNs, servicing at each.
  void run(std::int64_t untilNs, std::int64_t stepNs = 1'000'000) {
    while (nowNs < untilNs) {
      nowNs += stepNs;
      timer.service();
    }
  }
};

TEST(TickTimer, FirstTickOneFullPeriodAfterStartThenEveryPeriod) {
  Simulation sim;
  sim.timer.registerHandler(3, [&] { sim.ticks.push_back(sim.nowNs); });
  sim.run(sim.nowNs + 2'000'000'000);
  EXPECT_TRUE(sim.ticks.empty());  // nothing before start
  const std::int64_t start = sim.nowNs;
  sim.timer.start();
  sim.timer.start();  // a second call changes nothing
  sim.timer.service();
  EXPECT_TRUE(sim.ticks.empty());
  sim.run(start + Simulation::unitsToNs(55 * 200) + 500'000, 100'000);
  ASSERT_EQ(sim.ticks.size(), 200U);
  for (std::size_t k = 0; k < sim.ticks.size(); ++k) {
    const std::int64_t due = start + Simulation::unitsToNs(55 * static_cast<std::int64_t>(k + 1));
    EXPECT_GE(sim.ticks[k], due);
    EXPECT_LT(sim.ticks[k], due + 100'000) << "tick " << k << " late or drifting";
  }
}

TEST(TickTimer, ExpiriesMergeWhenNotTakenOver) {
  Simulation sim;
  sim.timer.registerHandler(1, [&] { sim.ticks.push_back(sim.nowNs); });
  sim.timer.start();
  const std::int64_t start = sim.nowNs;
  sim.nowNs = start + Simulation::unitsToNs(18 * 5) + 1;  // five expiries pass unseen
  sim.timer.service();
  sim.timer.service();
  EXPECT_EQ(sim.ticks.size(), 1U);
  sim.run(start + Simulation::unitsToNs(18 * 6) + 1);  // the sixth stays on its schedule
  EXPECT_EQ(sim.ticks.size(), 2U);
}

TEST(TickTimer, AHandlerOverrunningTwoAndAHalfPeriodsRunsOnceMoreAndKeepsTheSchedule) {
  Simulation sim;
  const std::int64_t period = Simulation::unitsToNs(36);
  int runs = 0;
  sim.timer.registerHandler(2, [&] {
    sim.ticks.push_back(sim.nowNs);
    if (++runs == 1) sim.nowNs += period * 5 / 2;  // the first run takes 2.5 periods
  });
  const std::int64_t start = sim.nowNs;
  sim.timer.start();
  sim.run(start + period);
  ASSERT_EQ(runs, 1);
  sim.timer.service();  // the next step boundary after the long run
  EXPECT_EQ(runs, 2);
  sim.timer.service();
  EXPECT_EQ(runs, 2);
  sim.run(start + 4 * period + 1);
  ASSERT_EQ(runs, 3);
  EXPECT_GE(sim.ticks[2], start + 4 * period);
  EXPECT_LT(sim.ticks[2], start + 4 * period + 2'000'000);
}

TEST(TickTimer, NoTickWhileTheHandlerRunsNorOnceEnding) {
  Simulation sim;
  int depth = 0;
  int maxDepth = 0;
  int runs = 0;
  sim.timer.registerHandler(1, [&] {
    ++runs;
    maxDepth = std::max(maxDepth, ++depth);
    sim.nowNs += Simulation::unitsToNs(18) * 2;
    sim.timer.service();  // a step boundary inside the handler
    --depth;
  });
  sim.timer.start();
  sim.run(sim.nowNs + Simulation::unitsToNs(18) + 1);
  EXPECT_EQ(maxDepth, 1);
  sim.timer.markEnding();
  const int before = runs;
  sim.run(sim.nowNs + Simulation::unitsToNs(18 * 10));
  EXPECT_EQ(runs, before);
}

TEST(TickTimer, ScheduleHoldsAfterManyHours) {
  Simulation sim;
  int runs = 0;
  sim.timer.registerHandler(86400, [&] { ++runs; });
  const std::int64_t start = sim.nowNs;
  sim.timer.start();
  // Thirty days of daily ticks; 64-bit arithmetic on 65536e9 x units would overflow here.
  const std::int64_t day = Simulation::unitsToNs(1572480);
  for (int k = 1; k <= 30; ++k) {
    sim.nowNs = start + day * k - 1'000;
    sim.timer.service();
    EXPECT_EQ(runs, k - 1);
    sim.nowNs = start + day * k + 1'000;
    sim.timer.service();
    EXPECT_EQ(runs, k);
  }
}

}  // namespace
}  // namespace tarn
