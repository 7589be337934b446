// tarnd's rounds as a phase record: one round's host time, the receiver's UTC and its 1PPS time
// interval at a time, in the order tarnd stored them, placed on a uniform grid at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stability/readers/column_reader.h"

namespace tarn::stab {

struct RoundSamples {
  std::vector<double> phase;    // seconds; NaN where a round or its reading is missing
  double tau0 = 0.0;            // seconds
  std::size_t rounds = 0;       // rounds read
  std::size_t withoutTint = 0;  // rounds without a time interval
  std::size_t inserted = 0;     // missing rounds put in where the time skips ahead
  std::size_t repeated = 0;     // rounds left out because their time did not advance
};

class RoundReader {
 public:
  explicit RoundReader(std::string file);
  // utc: the receiver's, when the round read its time code; tint: NaN when the round has none.
  void add(std::int64_t hostMs, std::optional<std::int64_t> utc, double tint);
  // The rounds on a grid whose interval is the median spacing of their times, or tau0. Throws
  // InputError when the time skips ahead too far to be missing rounds.
  RoundSamples finish(std::optional<double> tau0, std::size_t maxSkipped = kMaxSkippedSamples);

 private:
  void place(double time, double tint);

  struct Pending {
    std::int64_t hostMs = 0;
    double tint = 0.0;
  };

  std::string file_;
  ColumnData data_;
  // The receiver's UTC less the host's at the latest round that had both.
  std::optional<double> offset_;
  std::vector<Pending> beforeFirstUtc_;
  std::size_t rounds_ = 0;
  std::size_t withoutTint_ = 0;
  std::size_t repeated_ = 0;
};

}  // namespace tarn::stab
