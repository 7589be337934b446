// The stability view's grid on arbitrary stored rounds: host times in order as the database
// gives them, receiver times anywhere (a corrupt time code, a clock set wrong) or missing.
// However wild the times, the grid stays within the range's slots and kLargestGridSlots, and
// the analysis over it answers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "daemon/web/stability_view.h"

using namespace tarn::daemon::web;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t spanSeconds = 0;
  std::memcpy(&spanSeconds, data, 4);
  const TimeRange range{0, (static_cast<std::int64_t>(spanSeconds % 172'800) + 1) * 1000};
  std::vector<PhaseRow> rows;
  std::int64_t host = 0;
  std::int64_t utc = 1'772'366'400;
  // Eight bytes a round: host step (ms), receiver step (s, signed; 0x7fffffff a time anywhere
  // at all), what is missing, interval.
  for (std::size_t at = 4; at + 8 <= size && rows.size() < 4096; at += 8) {
    std::uint16_t hostStep = 0;
    std::int32_t utcStep = 0;
    std::memcpy(&hostStep, data + at, 2);
    std::memcpy(&utcStep, data + at + 2, 4);
    host += hostStep;
    const bool anywhere = utcStep == 0x7fffffff;
    if (!anywhere) utc += utcStep;
    PhaseRow row;
    row.hostMs = host;
    if ((data[at + 6] & 1) == 0) row.receiverUtc = utc;
    if (anywhere)
      row.receiverUtc = data[at + 7] % 2 ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
    if ((data[at + 6] & 2) == 0) row.tintSeconds = static_cast<std::int8_t>(data[at + 7]) * 1e-9;
    rows.push_back(row);
  }
  const RoundGrid grid = placeOnRoundGrid(rows, range.toMs - range.fromMs);
  if (!(grid.tau0 > 0) || grid.phase.size() > kLargestGridSlots) std::abort();
  const std::int64_t tau0Ms = std::llround(grid.tau0 * 1000);
  if (grid.phase.size() > static_cast<std::size_t>(range.toMs / tau0Ms + 2)) std::abort();
  const StabilityResult result = analyzeRounds(rows, tarn::stab::Stat::oadev, range);
  if (result.rows.empty() == result.reason.empty()) std::abort();
  return 0;
}
