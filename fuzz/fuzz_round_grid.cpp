// The rounds' grid that tarnstat --db and tarnd's stability view share, on arbitrary stored
// rounds: host times in order as the database gives them, receiver times anywhere (a corrupt
// time code, a clock set wrong) or missing, tau0 from the spacing or given. However wild the
// times, the grid stays within the span's slots (plus one a row) and the largest grid, every row
// is placed or counted as dropped, and tarnd's analysis over it answers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "stability/readers/round_grid.h"
#include "tarnd/web/stability_view.h"

using tarn::stab::RoundGrid;
using tarn::stab::RoundRow;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t spanSeconds = 0;
  std::memcpy(&spanSeconds, data, 4);
  const tarn::daemon::web::TimeRange range{
      0, (static_cast<std::int64_t>(spanSeconds % 172'800) + 1) * 1000};
  // The top four bits: half the time tau0 from the spacing, else given (tarnstat's --tau0).
  const unsigned choice = spanSeconds >> 28;
  const std::optional<double> tau0 =
      choice < 8 ? std::nullopt : std::optional<double>(0.5 * (choice - 7));
  std::vector<RoundRow> rows;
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
    RoundRow row;
    row.hostMs = host;
    if ((data[at + 6] & 1) == 0) row.receiverUtc = utc;
    if (anywhere)
      row.receiverUtc = data[at + 7] % 2 ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
    if ((data[at + 6] & 2) == 0) row.tint = static_cast<std::int8_t>(data[at + 7]) * 1e-9;
    rows.push_back(row);
  }
  const std::size_t largest = tarn::daemon::web::kLargestGridSlots;
  const RoundGrid grid =
      tarn::stab::placeOnRoundGrid(rows, tau0, {range.toMs - range.fromMs, largest});
  if (!(grid.tau0 > 0) || grid.phase.size() > largest) std::abort();
  const double tau0Ms = grid.tau0 * 1000;
  if (static_cast<double>(grid.phase.size()) >
      static_cast<double>(range.toMs) / tau0Ms + 2 + static_cast<double>(rows.size()))
    std::abort();
  // Every row is on the grid or counted as dropped, every other slot is a gap put in.
  if (grid.dropped > rows.size() || grid.phase.size() != rows.size() - grid.dropped + grid.inserted)
    std::abort();
  std::size_t missing = 0;
  for (const double v : grid.phase) missing += std::isnan(v) ? 1 : 0;
  if (missing != grid.inserted + grid.withoutReading) std::abort();
  if (!rows.empty() && grid.phase.empty()) std::abort();

  const tarn::daemon::web::StabilityResult result =
      tarn::daemon::web::analyzeRounds(rows, tarn::stab::Stat::oadev, range);
  if (result.rows.empty() == result.reason.empty()) std::abort();
  return 0;
}
