// tarnd's rounds placed on the phase grid that tarnstat --db and tarnd's /api/stability share:
// the receiver's seconds through host clock steps and jitter, repeated and missing seconds, and
// wild stored times that must neither grow the grid nor end the analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "stability/readers/column_reader.h"
#include "stability/readers/round_grid.h"

namespace tarn::stab {
namespace {

constexpr std::int64_t kNowMs = 1'772'366'400'000;  // 2026-03-01T12:00:00Z
constexpr std::optional<std::int64_t> kNoTime;
constexpr std::optional<double> kNoReading;
constexpr GridLimit kRoomy{86'400'000, 400'000};

RoundRow row(std::int64_t hostMs, std::optional<std::int64_t> utc, std::optional<double> tint) {
  return RoundRow{hostMs, utc, tint};
}

std::vector<int> slotsOf(const std::vector<double>& phase) {
  std::vector<int> values;  // the interval in ns at each slot, -1 where missing
  values.reserve(phase.size());
  for (const double v : phase)
    values.push_back(std::isfinite(v) ? static_cast<int>(std::lround(v * 1e9)) : -1);
  return values;
}

std::vector<int> slotsOf(const RoundGrid& grid) {
  return slotsOf(grid.phase);
}

// Rounds a second apart from kNowMs, the receiver's time with them, the interval k ns.
std::vector<RoundRow> steadyRounds(int count) {
  std::vector<RoundRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    rows.push_back(row(kNowMs + k * 1000, kNowMs / 1000 + k, k * 1e-9));
  return rows;
}

TEST(RoundGrid, TheReceiversSecondsPlaceEachRoundThroughHostJitterAndClockSteps) {
  constexpr std::int64_t t = kNowMs;
  constexpr std::int64_t u = kNowMs / 1000 + 3;  // the receiver's clock three seconds ahead
  // Host times late by up to most of a second; one round without its time code, placed by the
  // host's time and the clocks' latest difference; a second read twice; a round that gave no
  // interval; two missing rounds.
  const RoundGrid grid = placeOnRoundGrid(
      {row(t + 0, u + 0, 1e-9), row(t + 1100, u + 1, 2e-9), row(t + 2000, kNoTime, 3e-9),
       row(t + 3050, u + 3, 4e-9), row(t + 3400, u + 3, 99e-9), row(t + 4000, u + 4, kNoReading),
       row(t + 7020, u + 7, 8e-9), row(t + 8010, u + 8, 9e-9)},
      std::nullopt, {10'000, 400'000});
  EXPECT_DOUBLE_EQ(grid.tau0, 1.0);
  EXPECT_EQ(slotsOf(grid), (std::vector<int>{1, 2, 3, 4, -1, -1, -1, 8, 9}));
  EXPECT_EQ(grid.dropped, 1u);
  EXPECT_EQ(grid.inserted, 2u);
  EXPECT_EQ(grid.withoutReading, 1u);

  // The host clock set back an hour, then forward two, between rounds a second apart.
  const RoundGrid stepped =
      placeOnRoundGrid({row(5'000'300, 1000, 1e-9), row(6'000'300, 1001, 2e-9),
                        row(2'400'300, 1002, 3e-9), row(9'600'400, 1003, 4e-9)},
                       std::nullopt, {7'200'100, 400'000});
  EXPECT_EQ(slotsOf(stepped), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(stepped.inserted + stepped.dropped, 0u);

  // The host 6.6 s behind the receiver; the first two rounds and the fifth lack the time code:
  // the first two take the first difference of the clocks, the fifth the latest.
  const RoundGrid before = placeOnRoundGrid(
      {row(993'400, kNoTime, 1e-9), row(994'400, kNoTime, 2e-9), row(995'400, 1002, 3e-9),
       row(996'400, 1003, 4e-9), row(998'400, kNoTime, 6e-9), row(999'400, 1006, 7e-9)},
      std::nullopt, kRoomy);
  EXPECT_EQ(slotsOf(before), (std::vector<int>{1, 2, 3, 4, -1, 6, 7}));
  EXPECT_EQ(before.inserted, 1u);

  // Rounds placed by the host's time are counted from the last one the receiver's time placed,
  // not from each other: host times 0.4 s early then 0.4 s late must not add up to a slot.
  const RoundGrid jitter =
      placeOnRoundGrid({row(-2000, -2, 1e-9), row(-1000, -1, 1e-9), row(0, 0, 1e-9),
                        row(600, kNoTime, 2e-9), row(2400, kNoTime, 3e-9), row(3000, 3, 4e-9)},
                       std::nullopt, kRoomy);
  EXPECT_EQ(slotsOf(jitter), (std::vector<int>{1, 1, 1, 2, 3, 4}));

  // With no time code at all the host's clock is all there is.
  const RoundGrid host = placeOnRoundGrid(
      {row(0, kNoTime, 1e-9), row(10'000, kNoTime, 2e-9), row(30'000, kNoTime, 4e-9)}, std::nullopt,
      kRoomy);
  EXPECT_EQ(slotsOf(host), (std::vector<int>{1, 2, -1, 4}));
  EXPECT_DOUBLE_EQ(host.tau0, 10.0);
}

TEST(RoundGrid, ASecondReadTwiceKeepsItsReadingAndTheSecondItMissedIsAGap) {
  const RoundGrid grid =
      placeOnRoundGrid({row(-3000, 97, 0.0), row(-2000, 98, 0.0), row(-1000, 99, 0.0),
                        row(0, 100, 1e-9), row(1000, 101, kNoReading),  // no time interval
                        row(3000, 103, 3e-9),        // the round of second 102 is missing
                        row(3900, 103, 3e-9),        // the time code read twice in a second
                        row(5000, 105, 5e-9),        // and so second 104 was never read
                        row(6000, 105, kNoReading),  // a repeat without a reading
                        row(7000, 107, 7e-9)},
                       std::nullopt, kRoomy);
  EXPECT_EQ(slotsOf(grid), (std::vector<int>{0, 0, 0, 1, -1, -1, 3, -1, 5, -1, 7}));
  EXPECT_DOUBLE_EQ(grid.tau0, 1.0);
  EXPECT_EQ(grid.inserted, 3u);
  EXPECT_EQ(grid.dropped, 2u);
  EXPECT_EQ(grid.withoutReading, 1u);

  // Read first without its interval and then with it, the second keeps the interval, and the
  // round without one is no longer counted as such.
  constexpr std::int64_t u = kNowMs / 1000;
  const RoundGrid again =
      placeOnRoundGrid({row(kNowMs, u, 1e-9), row(kNowMs + 900, u + 1, kNoReading),
                        row(kNowMs + 1100, u + 1, 2e-9), row(kNowMs + 2000, u + 2, 3e-9)},
                       std::nullopt, kRoomy);
  EXPECT_EQ(slotsOf(again), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(again.dropped, 1u);
  EXPECT_EQ(again.withoutReading, 0u);
}

TEST(RoundGrid, AWildTimeNeitherGrowsTheGridNorSetsItsStart) {
  std::vector<RoundRow> rows;
  rows.reserve(52);
  for (int k = 0; k < 50; ++k) rows.push_back(row(kNowMs + k * 10'000, kNowMs / 1000 + k * 10, 0));
  rows.insert(rows.begin() + 25, row(kNowMs + 250'500, 4'000'000'000LL, 0));  // year 2096
  rows.push_back(row(kNowMs + 500'000, kNowMs / 1000 - 86'400, 0));           // a day behind
  const RoundGrid grid = placeOnRoundGrid(rows, std::nullopt, {600'000, 400'000});
  EXPECT_DOUBLE_EQ(grid.tau0, 10.0);
  EXPECT_EQ(grid.phase.size(), 50u);
  EXPECT_EQ(grid.dropped, 2u);
  for (const double v : grid.phase) EXPECT_TRUE(std::isfinite(v));

  // A time no receiver gives (a damaged file) is no time: the round is placed by the host's.
  const RoundGrid damaged =
      placeOnRoundGrid({row(kNowMs, kNowMs / 1000, 1e-9),
                        row(kNowMs + 1000, std::numeric_limits<std::int64_t>::max(), 2e-9),
                        row(kNowMs + 2000, std::numeric_limits<std::int64_t>::min(), 3e-9),
                        row(kNowMs + 3000, kNowMs / 1000 + 3, 4e-9)},
                       std::nullopt, {10'000, 400'000});
  EXPECT_EQ(slotsOf(damaged), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(damaged.dropped, 0u);
  // Nor is a host time beyond year 9999 anything to add to.
  std::vector<RoundRow> wildHosts = steadyRounds(6);
  wildHosts[2] = row(std::numeric_limits<std::int64_t>::max(), kNoTime, 2e-9);
  wildHosts[3] = row(std::numeric_limits<std::int64_t>::min(), kNoTime, 3e-9);
  const RoundGrid wildHost = placeOnRoundGrid(wildHosts, std::nullopt, {10'000, 400'000});
  EXPECT_EQ(slotsOf(wildHost), (std::vector<int>{0, 1, -1, -1, 4, 5}));
  EXPECT_EQ(wildHost.dropped, 2u);

  // A damaged first round, ahead or a day behind within a day's range, starts nothing.
  for (const std::int64_t wild : {std::int64_t{4'000'000'000}, kNowMs / 1000 - 86'400}) {
    std::vector<RoundRow> first = steadyRounds(10);
    first.insert(first.begin(), row(kNowMs - 1000, wild, 99e-9));
    const RoundGrid start = placeOnRoundGrid(first, std::nullopt, {86'400'000, 400'000});
    EXPECT_EQ(slotsOf(start), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << wild;
    EXPECT_EQ(start.dropped, 1u) << wild;
  }

  // The host clock set back 10 s halfway: the receiver's 21 seconds span more than the host's
  // 10, and all of them are kept; the largest grid still holds.
  std::vector<RoundRow> setBack = steadyRounds(21);
  for (std::size_t k = 10; k < setBack.size(); ++k) setBack[k].hostMs -= 10'000;
  EXPECT_EQ(placeOnRoundGrid(setBack, std::nullopt, {10'000, 400'000}).phase.size(), 21u);
  const RoundGrid capped = placeOnRoundGrid(setBack, std::nullopt, {10'000, 15});
  EXPECT_EQ(capped.phase.size(), 15u);
  EXPECT_EQ(capped.dropped, 6u);

  EXPECT_TRUE(placeOnRoundGrid({}, std::nullopt, kRoomy).phase.empty());
  const RoundGrid none = placeOnRoundGrid(steadyRounds(3), std::nullopt, {0, 0});
  EXPECT_TRUE(none.phase.empty());
  EXPECT_EQ(none.dropped, 3u);
}

TEST(RoundGrid, AGivenTau0StepsAsAColumnFileWithTimesDoes) {
  // A record a second apart with second 5 missing, through a column file's grid and this one.
  std::vector<RoundRow> rows = steadyRounds(12);
  rows.erase(rows.begin() + 5);
  ColumnData columns;
  for (const RoundRow& r : rows) {
    columns.times.push_back(static_cast<double>(*r.receiverUtc));
    columns.values.push_back(*r.tint);
  }
  for (const std::optional<double> tau0 :
       {std::optional<double>(), std::optional<double>(1.0), std::optional<double>(2.0),
        std::optional<double>(0.5)}) {
    const GridResult column = placeOnGrid(columns, "x.txt", tau0);
    const RoundGrid grid = placeOnRoundGrid(rows, tau0, kRoomy);
    EXPECT_EQ(slotsOf(grid), slotsOf(column.values)) << tau0.value_or(0);
    EXPECT_DOUBLE_EQ(grid.tau0, column.tau0);
    EXPECT_EQ(grid.inserted, column.inserted);
  }
  EXPECT_EQ(placeOnRoundGrid({row(0, 0, 1e-9), row(10'000, 10, 2e-9)}, 5.0, kRoomy).phase.size(),
            3u);
  // A tau0 that is no interval places nothing; the caller says why.
  for (const double bad : {0.0, -1.0, std::nan(""), 1e-300}) {
    const RoundGrid grid = placeOnRoundGrid(steadyRounds(4), bad, kRoomy);
    EXPECT_LE(grid.phase.size(), 1u) << bad;
    EXPECT_EQ(grid.phase.size() + grid.dropped, 4u) << bad;
  }
}

}  // namespace
}  // namespace tarn::stab
