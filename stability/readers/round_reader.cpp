#include "stability/readers/round_reader.h"

#include <cmath>
#include <utility>

namespace tarn::stab {

RoundReader::RoundReader(std::string file) : file_(std::move(file)) {}

// Rounds are placed by the receiver's UTC, not the host's: the host clock may be stepped (by NTP,
// by hand, or set right only after boot), and a step would read as a burst of missing rounds or
// as time running backwards, while the receiver counts the seconds of the PPS being measured. A
// round whose time code was unreadable takes the host's time shifted by the offset between the
// two clocks at the nearest round that had both, so a step of the host clock between them
// matters to it alone.
void RoundReader::add(std::int64_t hostMs, std::optional<std::int64_t> utc, double tint) {
  ++rounds_;
  if (std::isnan(tint)) ++withoutTint_;
  const double host = static_cast<double>(hostMs) / 1000.0;
  if (utc) {
    const auto receiver = static_cast<double>(*utc);
    offset_ = receiver - host;
    for (const Pending& p : beforeFirstUtc_) {
      place(static_cast<double>(p.hostMs) / 1000.0 + *offset_, p.tint);
    }
    beforeFirstUtc_ = {};
    place(receiver, tint);
  } else if (offset_) {
    place(host + *offset_, tint);
  } else {
    beforeFirstUtc_.push_back({hostMs, tint});
  }
}

// A time that does not advance is a time code read twice within one of the receiver's seconds
// (or one that stalled): the reading is of a PPS edge already placed, so the round is left out,
// and the second the round missed becomes a gap.
void RoundReader::place(double time, double tint) {
  if (!data_.times.empty() && !(time > data_.times.back())) {
    ++repeated_;
    if (std::isnan(tint)) --withoutTint_;
    return;
  }
  data_.times.push_back(time);
  data_.values.push_back(tint);
}

RoundSamples RoundReader::finish(std::optional<double> tau0, std::size_t maxSkipped) {
  // With no time code anywhere, the host's clock is all there is.
  for (const Pending& p : beforeFirstUtc_) place(static_cast<double>(p.hostMs) / 1000.0, p.tint);
  beforeFirstUtc_ = {};
  RoundSamples out;
  out.rounds = rounds_;
  out.withoutTint = withoutTint_;
  out.repeated = repeated_;
  GridResult grid = placeOnGrid(data_, file_, tau0, maxSkipped);
  data_ = {};
  out.phase = std::move(grid.values);
  out.tau0 = grid.tau0;
  out.inserted = grid.inserted;
  return out;
}

}  // namespace tarn::stab
