#include "daemon/web/stability_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "stability/lib/phase_data.h"

namespace tarn::daemon::web {

namespace {

using nlohmann::json;
namespace stab = tarn::stab;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Seconds at the end of year 9999: a stored time beyond it either way is no time (a damaged
// file), and within it every sum in milliseconds stays far inside int64.
constexpr std::int64_t kLargestUtc = 253'402'300'800;

bool usableUtc(const PhaseRow& r) {
  return r.receiverUtc && *r.receiverUtc >= -kLargestUtc && *r.receiverUtc <= kLargestUtc;
}

json finiteOrNull(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

RoundGrid placeOnRoundGrid(const std::vector<PhaseRow>& rows, std::int64_t spanMs) {
  RoundGrid grid;
  if (rows.empty()) return grid;
  // Every row's time on the receiver's clock, in milliseconds.
  std::vector<std::int64_t> times(rows.size());
  std::int64_t offsetMs = 0;  // receiver minus host
  for (const PhaseRow& r : rows) {
    if (usableUtc(r)) {
      offsetMs = *r.receiverUtc * 1000 - r.hostMs;
      break;
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (usableUtc(rows[k])) {
      times[k] = *rows[k].receiverUtc * 1000;
      offsetMs = times[k] - rows[k].hostMs;
    } else {
      times[k] = rows[k].hostMs + offsetMs;
    }
  }

  std::vector<std::int64_t> steps;
  steps.reserve(rows.size());
  for (std::size_t k = 1; k < times.size(); ++k)
    if (times[k] > times[k - 1]) steps.push_back(times[k] - times[k - 1]);
  std::int64_t tau0Ms = 1000;
  if (!steps.empty()) {
    const std::size_t middle = (steps.size() - 1) / 2;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(middle),
                     steps.end());
    tau0Ms = steps[middle];
  }
  grid.tau0 = static_cast<double>(tau0Ms) / 1000.0;

  const auto maxSlots = static_cast<std::int64_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(spanMs, 0) / tau0Ms + 2,
                             static_cast<std::int64_t>(kLargestGridSlots)));
  std::int64_t last = -1;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::int64_t since = times[k] - times[0];
    const std::int64_t slot = since < 0 ? -1 : (since + tau0Ms / 2) / tau0Ms;
    const double value = rows[k].tintSeconds ? *rows[k].tintSeconds : kNaN;
    if (slot == last && !std::isfinite(grid.phase.back()) && std::isfinite(value)) {
      // The same second read again, this time with its interval.
      grid.phase.back() = value;
      ++grid.dropped;
      continue;
    }
    if (slot <= last || slot >= maxSlots) {
      ++grid.dropped;
      continue;
    }
    grid.phase.resize(static_cast<std::size_t>(slot), kNaN);
    grid.phase.push_back(value);
    last = slot;
  }
  return grid;
}

StabilityResult analyzeRounds(const std::vector<PhaseRow>& rows, stab::Stat kind,
                              const TimeRange& range) {
  StabilityResult result;
  RoundGrid grid = placeOnRoundGrid(rows, range.toMs - range.fromMs);
  result.tau0 = grid.tau0;
  result.dropped = grid.dropped;
  std::vector<double>& phase = grid.phase;
  // Rounds without an interval before the first and after the last one are outside the record,
  // not gaps in it.
  while (!phase.empty() && !std::isfinite(phase.back())) phase.pop_back();
  const auto first =
      std::find_if(phase.begin(), phase.end(), [](double v) { return std::isfinite(v); });
  phase.erase(phase.begin(), first);
  result.samples = static_cast<std::size_t>(
      std::count_if(phase.begin(), phase.end(), [](double v) { return std::isfinite(v); }));
  result.gaps = phase.size() - result.samples;

  const std::size_t needed = stab::termSpan(kind, 1);
  if (!stab::enoughPoints(kind, 1, phase.size())) {
    result.reason = "too few samples: " + count(result.samples, "sample", "samples") +
                    " with a time interval in the range, " + std::string(stab::statName(kind)) +
                    " needs " + std::to_string(needed) + " rounds in a row";
    return result;
  }
  const stab::Prepared prepared = stab::prepare(stab::fromPhase(std::move(phase), grid.tau0));
  stab::AnalysisOptions options;
  options.stats = {kind};
  options.spacing = stab::TauSpacing::octave;
  result.rows = stab::analyze(prepared, options).rows;
  if (result.rows.empty()) {
    result.reason = "too few samples in a row: every " + std::string(stab::statName(kind)) +
                    " term of " + std::to_string(needed) + " rounds spans a gap";
  }
  return result;
}

std::string stabilityJson(const StabilityRequest& request, const StabilityResult& result,
                          bool truncated) {
  json points = json::array();
  for (const stab::Row& r : result.rows) {
    points.push_back({{"af", r.af},
                      {"tau", r.tau},
                      {"value", finiteOrNull(r.value)},
                      {"lo", finiteOrNull(r.lo)},
                      {"hi", finiteOrNull(r.hi)},
                      {"n", r.n},
                      {"edf", finiteOrNull(r.edf)},
                      {"alpha", r.alpha},
                      {"noise", stab::noiseName(r.alpha)}});
  }
  json j = {{"kind", stab::statName(request.kind)},
            // TDEV is a time; the others are fractional frequency, without a unit.
            {"unit", request.kind == stab::Stat::tdev ? "s" : ""},
            {"from", static_cast<double>(request.range.fromMs) / 1000.0},
            {"to", static_cast<double>(request.range.toMs) / 1000.0},
            {"tau0", result.tau0},
            {"samples", result.samples},
            {"gaps", result.gaps},
            {"dropped", result.dropped},
            {"truncated", truncated},
            {"confidence", stab::AnalysisOptions{}.confidence},
            {"points", points},
            {"reason", result.reason.empty() ? json(nullptr) : json(result.reason)}};
  return j.dump();
}

}  // namespace tarn::daemon::web
