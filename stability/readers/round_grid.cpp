#include "stability/readers/round_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarn::stab {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Seconds at the end of year 9999: a stored time beyond it either way is no time (a damaged
// file), and within it every sum in milliseconds stays far inside int64.
constexpr std::int64_t kLargestUtc = 253'402'300'800;
constexpr std::int64_t kLargestMs = kLargestUtc * 1000;
// The grid starts at the first row the next one follows within this many slots: rounds come
// every tau0, so only a damaged time lies further from its neighbour, or a long gap, where
// starting after it loses one row.
constexpr double kStartSlots = 64;

bool usableUtc(const RoundRow& r) {
  return r.receiverUtc && *r.receiverUtc >= -kLargestUtc && *r.receiverUtc <= kLargestUtc;
}

}  // namespace

void RoundGridBuilder::reserve(std::size_t rows) {
  times_.reserve(rows);
  tints_.reserve(rows);
  timed_.reserve(rows);
}

void RoundGridBuilder::add(const RoundRow& row) {
  const std::int64_t host = std::clamp(row.hostMs, -kLargestMs, kLargestMs);
  const bool timed = usableUtc(row);
  if (timed) {
    const std::int64_t receiver = *row.receiverUtc * 1000;
    // The rows before the first time code were kept at the host's time until now.
    if (!offsetMs_) {
      for (std::int64_t& t : times_) t += receiver - host;
    }
    offsetMs_ = receiver - host;
    times_.push_back(receiver);
  } else {
    times_.push_back(host + offsetMs_.value_or(0));
  }
  tints_.push_back(row.tint ? *row.tint : kNaN);
  timed_.push_back(timed);
}

RoundGrid RoundGridBuilder::finish(std::optional<double> tau0, const GridLimit& limit) {
  RoundGrid out;
  const std::vector<std::int64_t> times = std::move(times_);
  const std::vector<double> tints = std::move(tints_);
  const std::vector<bool> timed = std::move(timed_);
  *this = {};
  const std::size_t n = times.size();
  out.tau0 = tau0.value_or(1.0);
  if (n == 0) return out;

  double tau0Ms = 1000.0;
  if (tau0) {
    tau0Ms = *tau0 * 1000.0;
    if (!(tau0Ms > 0.0) || !std::isfinite(tau0Ms)) {
      out.dropped = n;
      return out;
    }
  } else {
    std::vector<std::int64_t> steps;
    steps.reserve(n);
    for (std::size_t k = 1; k < n; ++k)
      if (times[k] > times[k - 1]) steps.push_back(times[k] - times[k - 1]);
    if (!steps.empty()) {
      const std::size_t middle = (steps.size() - 1) / 2;
      std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(middle),
                       steps.end());
      tau0Ms = static_cast<double>(steps[middle]);
    }
    out.tau0 = tau0Ms / 1000.0;
  }
  const double maxSlots =
      std::min(static_cast<double>(limit.largestSlots),
               std::floor(static_cast<double>(std::max<std::int64_t>(limit.spanMs, 0)) / tau0Ms) +
                   2.0 + static_cast<double>(n));

  std::size_t origin = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::int64_t step = times[k + 1] - times[k];
    if (step >= 0 && static_cast<double>(step) <= kStartSlots * tau0Ms) {
      origin = k;
      break;
    }
  }
  out.dropped = origin;
  if (!(maxSlots >= 1.0)) {
    out.dropped = n;
    return out;
  }
  out.phase.reserve(static_cast<std::size_t>(std::min(static_cast<double>(n), maxSlots)));
  out.phase.push_back(tints[origin]);
  if (std::isnan(tints[origin])) ++out.withoutReading;
  std::size_t last = 0;
  // Slots are counted from the latest row placed by the receiver's own time, once one has been:
  // a row placed by the host's carries the host's jitter, which must not pass to the next.
  std::size_t anchorSlot = 0;
  std::int64_t anchorTime = times[origin];
  bool anchorTimed = timed[origin];
  for (std::size_t k = origin + 1; k < n; ++k) {
    const double ahead = static_cast<double>(anchorSlot) +
                         std::round(static_cast<double>(times[k] - anchorTime) / tau0Ms) -
                         static_cast<double>(last);
    if (!(ahead >= 1.0)) {
      if (ahead == 0.0 && std::isnan(out.phase.back()) && !std::isnan(tints[k])) {
        out.phase.back() = tints[k];
        --out.withoutReading;
      }
      ++out.dropped;
      continue;
    }
    if (!(static_cast<double>(last) + ahead < maxSlots)) {
      ++out.dropped;
      continue;
    }
    const std::size_t slot = last + static_cast<std::size_t>(ahead);
    out.inserted += slot - last - 1;
    out.phase.resize(slot, kNaN);
    out.phase.push_back(tints[k]);
    if (std::isnan(tints[k])) ++out.withoutReading;
    last = slot;
    if (timed[k] || !anchorTimed) {
      anchorSlot = slot;
      anchorTime = times[k];
      anchorTimed = timed[k];
    }
  }
  return out;
}

RoundGrid placeOnRoundGrid(const std::vector<RoundRow>& rows, std::optional<double> tau0,
                           const GridLimit& limit) {
  RoundGridBuilder builder;
  builder.reserve(rows.size());
  for (const RoundRow& r : rows) builder.add(r);
  return builder.finish(tau0, limit);
}

}  // namespace tarn::stab
