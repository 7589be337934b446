// The stability of the stored 1PPS time interval: the rounds placed on their grid as phase, the
// statistic asked for at octave averaging factors, and the answer's JSON. Pure: the rows come
// from the database through the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daemon/web/query.h"
#include "stability/lib/analysis.h"

namespace tarn::daemon::web {

// One stored round, as much of it as the phase needs.
struct PhaseRow {
  std::int64_t hostMs = 0;
  std::optional<std::int64_t> receiverUtc;  // seconds
  std::optional<double> tintSeconds;
};

// The rounds as phase on a uniform grid; NaN where a round is missing or gave no interval.
struct RoundGrid {
  std::vector<double> phase;  // seconds
  double tau0 = 1.0;          // seconds
  std::size_t dropped = 0;    // rows that fell on a slot already taken, or beyond the grid
};

// The grid is the receiver's seconds, which name the 1PPS edge each interval was measured on,
// where the round read them; a round without them is placed by the host's time, moved by the
// latest difference between the two clocks. tau0 is the lower median step between rounds (one
// wild time cannot set it). Rows in host time order, read from a range spanMs long; a row at or
// before the previous row's slot (a second read twice) is dropped, and so is one beyond the
// span's slots or kLargestGridSlots, so that no stored time can make the grid longer than the
// range it was read from.
inline constexpr std::size_t kLargestGridSlots = 400'000;
RoundGrid placeOnRoundGrid(const std::vector<PhaseRow>& rows, std::int64_t spanMs);

struct StabilityResult {
  double tau0 = 1.0;
  std::size_t samples = 0;  // phase values used, first to last
  std::size_t gaps = 0;     // missing slots between them
  std::size_t dropped = 0;
  std::vector<tarn::stab::Row> rows;  // by averaging factor
  std::string reason;                 // why rows is empty
};

// The statistic asked for over the rows read from range.
StabilityResult analyzeRounds(const std::vector<PhaseRow>& rows, tarn::stab::Stat kind,
                              const TimeRange& range);

std::string stabilityJson(const StabilityRequest& request, const StabilityResult& result,
                          bool truncated);

}  // namespace tarn::daemon::web
