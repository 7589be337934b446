// /api/stability: its parameters and the answers over a real SQLite database that the test fills
// with phase noise of a known level. The grid the rounds are placed on is tarnstat's, tested in
// tests/stability/round_grid_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "tarnd/platform/store.h"
#include "tarnd/platform/web_view.h"
#include "tarnd/web/query.h"
#include "tarnd/web/stability_view.h"
#include "tests/support/temp_dir.h"
#include "tests/tarnd/good_round.h"
#include "tests/web/view_over_a_store.h"

namespace tarn::daemon::web {
namespace {

constexpr std::int64_t kNowMs = kViewNowMs;
constexpr std::int64_t kDayMs = 86'400'000;

TEST(WebStabilityQuery, KindAndRangeWithTheirDefaultsAndErrorsNamingTheParameter) {
  const auto parse = [](const char* query) {
    return parseStabilityRequest(parseQueryString(query), kNowMs);
  };
  const struct {
    const char* query;
    tarn::stab::Stat kind;
    std::int64_t fromMs;
    std::int64_t toMs;
  } good[] = {
      {"", tarn::stab::Stat::oadev, kNowMs - kDayMs, kNowMs},
      {"kind=adev", tarn::stab::Stat::adev, kNowMs - kDayMs, kNowMs},
      {"kind=mdev&from=-3600", tarn::stab::Stat::mdev, kNowMs - 3'600'000, kNowMs},
      {"kind=tdev&to=-3600", tarn::stab::Stat::tdev, kNowMs - 3'600'000 - kDayMs,
       kNowMs - 3'600'000},
      {"kind=hdev", tarn::stab::Stat::hdev, kNowMs - kDayMs, kNowMs},
      {"kind=ohdev&kind=adev", tarn::stab::Stat::ohdev, kNowMs - kDayMs, kNowMs},
      {"kind=totdev&from=2026-02-27T12:00:00Z&to=2026-03-01T12:00:00Z", tarn::stab::Stat::totdev,
       kNowMs - 2 * kDayMs, kNowMs},
      {"from=-172800", tarn::stab::Stat::oadev, kNowMs - 2 * kDayMs, kNowMs},  // the largest
  };
  for (const auto& g : good) {
    const auto parsed = parse(g.query);
    ASSERT_TRUE(std::holds_alternative<StabilityRequest>(parsed)) << g.query;
    const auto& r = std::get<StabilityRequest>(parsed);
    EXPECT_EQ(r.kind, g.kind) << g.query;
    EXPECT_EQ(r.range.fromMs, g.fromMs) << g.query;
    EXPECT_EQ(r.range.toMs, g.toMs) << g.query;
  }

  const struct {
    const char* query;
    const char* parameter;
  } bad[] = {
      {"kind=", "kind"},
      {"kind=OADEV", "kind"},
      {"kind=oadev,mdev", "kind"},
      {"kind=allan", "kind"},
      {"kind=oadev%00", "kind"},
      {"from=-172801", "from"},  // beyond two days
      {"from=0", "from"},
      {"from=now", "from"},
      {"from=later", "from"},
      {"to=x&kind=oadev", "to"},
      {"from=1772366500&to=1772366400", "from"},
  };
  for (const auto& b : bad) {
    const auto parsed = parse(b.query);
    ASSERT_TRUE(std::holds_alternative<ParamError>(parsed)) << b.query;
    EXPECT_EQ(std::get<ParamError>(parsed).parameter, b.parameter) << b.query;
  }
  EXPECT_NE(std::get<ParamError>(parse("kind=allan")).message.find("oadev"), std::string::npos);
}

class WebStabilityOverAStore : public ViewOverAStore {
 protected:
  // Round k of the record, begun on the host up to 0.6 s after the receiver's second, with
  // the given phase (or none).
  void write(std::int64_t k, std::optional<double> tint) {
    Round r = test::goodRound(start + k * 1000 + jitter(random));
    r.sample.receiverUtc = start / 1000 + k;
    test::setTint(r.sample, tint);
    ASSERT_EQ(store.writeRound(r, {}), StoreWrite::ok);
  }
  nlohmann::json get(const std::string& query, int status = 200) {
    const HttpResponse r = view.respond(HttpRequest{"GET", "/api/stability", query}, kNowMs);
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.contentType, "application/json");
    return nlohmann::json::parse(r.body);
  }

  std::int64_t start = kNowMs - 6 * 3'600'000;
  std::mt19937_64 random{20260301};
  std::uniform_int_distribution<int> jitter{0, 600};
};

// White phase noise of 2 ns: the Allan deviation is sqrt(3) sigma_x / tau at every tau.
constexpr double kSigmaX = 2e-9;

TEST_F(WebStabilityOverAStore, WhitePhaseNoiseGivesItsKnownDeviationAndAGapIsHonoured) {
  std::normal_distribution<double> noise(0.0, kSigmaX);
  // 10000 rounds; then 300 the receiver never answered, and the phase steps by a microsecond
  // across them (a reference that moved while the line was down); then 10000 more, of which
  // 40 gave no interval.
  for (std::int64_t k = 0; k < 10'000; ++k) write(k, noise(random));
  for (std::int64_t k = 10'300; k < 20'300; ++k)
    write(k, k % 250 == 0 ? std::nullopt : std::optional<double>(1e-6 + noise(random)));

  const auto j = get("from=-86400&kind=oadev");
  EXPECT_EQ(j["kind"], "oadev");
  EXPECT_EQ(j["tau0"], 1.0);
  EXPECT_EQ(j["samples"], 19'960);
  EXPECT_EQ(j["gaps"], 340);
  EXPECT_EQ(j["dropped"], 0);
  EXPECT_EQ(j["truncated"], false);
  EXPECT_TRUE(j["reason"].is_null());
  EXPECT_EQ(j["from"], static_cast<double>(kNowMs - kDayMs) / 1000);
  const auto& points = j["points"];
  ASSERT_GE(points.size(), 10u) << j.dump();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    EXPECT_EQ(p["af"], std::size_t{1} << i);
    EXPECT_EQ(p["tau"], static_cast<double>(std::size_t{1} << i));
    EXPECT_LE(p["lo"].get<double>(), p["value"].get<double>());
    EXPECT_GE(p["hi"].get<double>(), p["value"].get<double>());
    EXPECT_GT(p["n"].get<int>(), 0);
  }
  // A step bridged as if the rounds were neighbours would add 1e-6 / sqrt(20000) = 7e-9.
  const double expected = std::sqrt(3.0) * kSigmaX;
  EXPECT_NEAR(points[0]["value"].get<double>(), expected, 0.03 * expected);
  EXPECT_NEAR(points[3]["value"].get<double>(), expected / 8, 0.06 * expected / 8);
  EXPECT_EQ(points[0]["alpha"], 2);
  EXPECT_EQ(points[0]["noise"], "white PM");
  // The interval's width follows its degrees of freedom: about sqrt(2 / edf) of the value.
  const double edf = points[0]["edf"].get<double>();
  EXPECT_GT(edf, 5000);
  const double width = (points[0]["hi"].get<double>() - points[0]["lo"].get<double>()) /
                       points[0]["value"].get<double>();
  EXPECT_NEAR(width, std::sqrt(2.0 / edf), 0.1 * std::sqrt(2.0 / edf));

  // TDEV of white PM at tau0 is sigma_x (in seconds), and MDEV the same over tau / sqrt(3).
  const auto tdev = get("from=-86400&kind=tdev");
  EXPECT_EQ(tdev["unit"], "s");
  EXPECT_NEAR(tdev["points"][0]["value"].get<double>(), kSigmaX, 0.03 * kSigmaX);
  const auto tail = get("from=-86400&kind=hdev");
  EXPECT_EQ(tail["unit"], "");
  EXPECT_FALSE(tail["points"].empty());
}

TEST_F(WebStabilityOverAStore, TooFewRoundsIsAnEmptyListWithAReason) {
  auto j = get("");
  EXPECT_TRUE(j["points"].empty());
  EXPECT_EQ(j["samples"], 0);
  EXPECT_NE(j["reason"].get<std::string>().find("too few samples"), std::string::npos);

  write(0, 1e-9);
  write(1, 2e-9);
  j = get("kind=adev");
  EXPECT_TRUE(j["points"].empty());
  EXPECT_EQ(j["samples"], 2);
  EXPECT_NE(j["reason"].get<std::string>().find("needs 3"), std::string::npos) << j["reason"];

  // Enough rounds, but never three in a row that gave an interval.
  for (std::int64_t k = 2; k < 40; ++k)
    write(k, k % 2 == 0 ? std::nullopt : std::optional<double>(1e-9 * static_cast<double>(k % 7)));
  j = get("kind=adev");
  EXPECT_TRUE(j["points"].empty());
  EXPECT_GT(j["gaps"].get<int>(), 10);
  EXPECT_NE(j["reason"].get<std::string>().find("spans a gap"), std::string::npos) << j["reason"];
  // Rounds older than the range are not read.
  j = get("kind=adev&to=-86400");
  EXPECT_EQ(j["samples"], 0);
}

TEST_F(WebStabilityOverAStore, BadParametersAre400NamingTheParameter) {
  for (const auto& [query, parameter] : std::vector<std::pair<std::string, std::string>>{
           {"kind=sigma", "kind"}, {"from=-999999", "from"}, {"to=tomorrow", "to"}}) {
    const auto j = get(query, 400);
    EXPECT_EQ(j["parameter"], parameter) << query;
    EXPECT_EQ(j["error"].get<std::string>().rfind(parameter + ": ", 0), 0u) << j;
  }
}

}  // namespace
}  // namespace tarn::daemon::web
