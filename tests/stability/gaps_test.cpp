// Gaps are never read as zeros: terms that touch one are left out and counted out.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stability/analysis.h"
#include "stability/deviations.h"
#include "stability/preprocess.h"

namespace tarn::stab {
namespace {

std::vector<double> whiteFrequency(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal;
  std::vector<double> y(n);
  for (double& v : y) v = 1e-11 * normal(rng);
  return y;
}

// The brute-force Allan variance over the frequency record, skipping pairs of averages that
// contain a missing sample: the definition the phase-based pass must reproduce.
double bruteForceOadev(const std::vector<double>& y, std::size_t m, std::size_t& used) {
  double sum = 0.0;
  used = 0;
  for (std::size_t i = 0; i + 2 * m <= y.size(); ++i) {
    double a = 0.0;
    double b = 0.0;
    bool clean = true;
    for (std::size_t k = 0; k < m; ++k) {
      clean = clean && std::isfinite(y[i + k]) && std::isfinite(y[i + m + k]);
      a += y[i + k];
      b += y[i + m + k];
    }
    if (!clean) continue;
    const double d = (b - a) / static_cast<double>(m);
    sum += d * d;
    ++used;
  }
  return std::sqrt(sum / (2.0 * static_cast<double>(used)));
}

TEST(Gaps, MissingFrequencySamplesDropEveryTermThatSpansThem) {
  std::vector<double> y = whiteFrequency(500, 3);
  for (const std::size_t k : {17u, 18u, 200u, 333u}) y[k] = std::nan("");
  const Prepared p = prepare(fromFrequency(y, 1.0));
  EXPECT_EQ(p.data.missing, 4u);
  for (const std::size_t m : {1U, 4U, 30U}) {
    std::size_t used = 0;
    const double expected = bruteForceOadev(y, m, used);
    const Estimate e = deviation(p, Stat::oadev, m);
    EXPECT_EQ(e.n, used) << m;
    EXPECT_NEAR(e.value / expected, 1.0, 1e-9) << m;
  }
}

TEST(Gaps, AGapIsNotAZero) {
  // A large offset makes a zero reading an outlier: filled with zero, the gap would dominate.
  std::vector<double> y = whiteFrequency(400, 5);
  for (double& v : y) v += 1e-6;
  std::vector<double> gapped = y;
  gapped[150] = std::nan("");
  const Prepared clean = prepare(fromFrequency(y, 1.0));
  const Prepared withGap = prepare(fromFrequency(gapped, 1.0));
  for (const Stat stat : kAllStats) {
    const Estimate a = deviation(clean, stat, 2);
    const Estimate b = deviation(withGap, stat, 2);
    EXPECT_LT(b.n, a.n) << statName(stat);
    EXPECT_NEAR(b.value / a.value, 1.0, 0.2) << statName(stat);
  }
}

TEST(Gaps, MissingPhaseSamplesPoisonBothNeighbours) {
  std::vector<double> x(100);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = 1e-9 * std::sin(0.3 * static_cast<double>(k));
  x[50] = std::nan("");
  const PhaseData d = fromPhase(x, 1.0);
  EXPECT_EQ(d.gaps, (std::vector<std::size_t>{49, 50}));
  const Prepared p = prepare(d);
  // Second differences at m = 1 that include sample 50: those starting at 48, 49 and 50.
  EXPECT_EQ(deviation(p, Stat::oadev, 1).n, 98u - 3u);
}

TEST(Gaps, LeadingAndTrailingGapsAreDropped) {
  const std::vector<double> x = {std::nan(""), std::nan(""), 1.0, 2.0, 4.0, std::nan("")};
  const PhaseData d = fromPhase(x, 1.0);
  EXPECT_EQ(d.x, (std::vector<double>{1.0, 2.0, 4.0}));
  EXPECT_TRUE(d.gaps.empty());
  EXPECT_EQ(d.missing, 3u);
}

TEST(Gaps, ATermWhollyInsideAGapRunIsNeverUsedAndAllGapsLeaveNothing) {
  std::vector<double> y(20, std::nan(""));
  y[0] = 1.0;
  y[19] = 1.0;
  const Prepared p = prepare(fromFrequency(y, 1.0));
  for (const Stat stat : kAllStats) EXPECT_EQ(deviation(p, stat, 1).n, 0u) << statName(stat);
  const Prepared empty = prepare(fromFrequency(std::vector<double>(5, std::nan("")), 1.0));
  EXPECT_EQ(empty.data.size(), 0u);
  EXPECT_EQ(deviation(empty, Stat::oadev, 1).n, 0u);
}

TEST(Gaps, ReflectedTotalDeviationSkipsTermsWhoseMirrorTouchesAGap) {
  std::vector<double> y = whiteFrequency(200, 9);
  y[3] = std::nan("");
  const Prepared p = prepare(fromFrequency(y, 1.0));
  const Estimate e = deviation(p, Stat::totdev, 10);
  // Centres 1..199 (0-based) read samples i-10 .. i+10, reflected about sample 0 near the start:
  // every term whose hull covers interval 3 is out.
  std::size_t expected = 0;
  for (int i = 1; i < 200; ++i) {
    const int lo = i - 10;
    const int hi = std::min(i + 10, 200);
    const int from = lo < 0 ? 0 : lo;
    const int to = lo < 0 ? std::max(hi, -lo) : hi;
    if (!(from <= 3 && 3 < to)) ++expected;
  }
  EXPECT_EQ(e.n, expected);
}

TEST(Preprocessing, DriftRemovalFindsTheAgeingRateAndTakesItOut) {
  std::vector<double> y = whiteFrequency(2000, 11);
  const double drift = 3e-14;  // per second
  const double tau0 = 10.0;
  for (std::size_t k = 0; k < y.size(); ++k) y[k] += 2e-9 + drift * tau0 * static_cast<double>(k);
  PhaseData d = fromFrequency(y, tau0);
  const DriftRemoval r = removeFrequencyDrift(d);
  ASSERT_TRUE(r.done);
  EXPECT_NEAR(r.driftPerSecond / drift, 1.0, 0.01);
  PhaseData reference = fromFrequency(whiteFrequency(2000, 11), tau0);
  const Prepared a = prepare(d);
  const Prepared b = prepare(reference);
  EXPECT_NEAR(deviation(a, Stat::oadev, 200).value / deviation(b, Stat::oadev, 200).value, 1.0,
              0.15);
}

TEST(Preprocessing, OutliersBecomeGapsAndAreCounted) {
  std::vector<double> y = whiteFrequency(1000, 13);
  y[100] = 5e-9;
  y[700] = -3e-9;
  PhaseData d = fromFrequency(y, 1.0);
  const OutlierRemoval r = removeOutliers(d);
  EXPECT_EQ(r.removed, 2u);
  EXPECT_EQ(d.gaps, (std::vector<std::size_t>{100, 700}));
  EXPECT_NEAR(r.mad / 1e-11, 1.0, 0.1);
  const Prepared p = prepare(d);
  EXPECT_NEAR(deviation(p, Stat::adev, 1).value / 1e-11, 1.0, 0.1);
}

TEST(Analysis, ExplicitFactorsWithTooFewPointsAreReportedOnceEach) {
  std::vector<double> y = whiteFrequency(100, 17);
  AnalysisOptions options;
  options.stats = {Stat::oadev, Stat::mdev};
  options.spacing = TauSpacing::explicitFactors;
  options.factors = {1, 40, 60};
  const Analysis a = analyze(prepare(fromFrequency(y, 1.0)), options);
  // 101 phase samples: OADEV reaches m = 50, MDEV m = 33.
  ASSERT_EQ(a.omitted.size(), 2u);
  EXPECT_EQ(a.omitted[0].af, 40u);
  EXPECT_EQ(a.omitted[0].stats, (std::vector<Stat>{Stat::mdev}));
  EXPECT_EQ(a.omitted[1].af, 60u);
  EXPECT_EQ(a.omitted[1].stats, (std::vector<Stat>{Stat::oadev, Stat::mdev}));
  EXPECT_EQ(a.rows.size(), 3u);
}

TEST(Analysis, FactorsWhoseEveryTermSpansAGapAreSaidSo) {
  std::vector<double> y = whiteFrequency(1000, 19);
  for (std::size_t k = 100; k < y.size(); k += 200) y[k] = std::nan("");
  AnalysisOptions options;
  options.stats = {Stat::oadev};
  const Analysis a = analyze(prepare(fromFrequency(y, 1.0)), options);
  // Octave factors from 1 to 256; from 128 on every term (2m + 1 samples) covers a gap.
  ASSERT_EQ(a.omitted.size(), 2u);
  EXPECT_EQ(a.omitted[0].af, 128u);
  EXPECT_TRUE(a.omitted[0].gaps);
  EXPECT_EQ(a.rows.back().af, 64u);
}

TEST(Analysis, DegreesOfFreedomAddOverTheStretchesBetweenGaps) {
  std::vector<double> y = whiteFrequency(2000, 23);
  y[700] = std::nan("");  // phase stretches of 701 and 1300 samples
  AnalysisOptions options;
  options.stats = {Stat::oadev, Stat::mdev};
  options.spacing = TauSpacing::explicitFactors;
  options.factors = {4};
  const Analysis a = analyze(prepare(fromFrequency(y, 1.0)), options);
  ASSERT_EQ(a.rows.size(), 2u);
  for (const Row& row : a.rows) {
    EXPECT_EQ(row.alpha, 0);
    EXPECT_NEAR(row.edf, edfFor(row.stat, 0, 4, 701) + edfFor(row.stat, 0, 4, 1300), 1e-9);
  }
}

TEST(Analysis, OctaveAndDecadeFactors) {
  EXPECT_EQ(tauFactors(TauSpacing::octave, 20), (std::vector<std::size_t>{1, 2, 4, 8, 16}));
  EXPECT_EQ(tauFactors(TauSpacing::decade, 120),
            (std::vector<std::size_t>{1, 2, 5, 10, 20, 50, 100}));
  EXPECT_EQ(tauFactors(TauSpacing::octave, 0), std::vector<std::size_t>{});
  EXPECT_EQ(largestFactor(Stat::oadev, 1001), 500u);
  EXPECT_EQ(largestFactor(Stat::mdev, 1001), 333u);
  EXPECT_EQ(largestFactor(Stat::ohdev, 1001), 333u);
}

}  // namespace
}  // namespace tarn::stab
