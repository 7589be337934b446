// tarnd's rounds as a phase record on a uniform grid: one stored round's host time, the
// receiver's UTC and its 1PPS time interval at a time, in the order tarnd stored them. tarnstat
// and tarnd's stability view both place rounds here, so the same rows give the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::stab {

struct RoundRow {
  std::int64_t hostMs = 0;
  std::optional<std::int64_t> receiverUtc;  // seconds, when the round read its time code
  std::optional<double> tint;               // seconds
};

struct RoundGrid {
  std::vector<double> phase;       // seconds; NaN where a round or its reading is missing
  double tau0 = 1.0;               // seconds
  std::size_t inserted = 0;        // slots no row fell on, between rows placed
  std::size_t withoutReading = 0;  // rows placed that gave no time interval
  std::size_t dropped = 0;         // rows not placed: see placeOnRoundGrid
};

// How long the grid may grow. spanMs is the host time the rows were read from; the grid holds at
// most its slots plus one for every row (a host clock set back lives through some seconds
// twice, and the receiver's time then spans more than the host's), and never more than
// largestSlots.
struct GridLimit {
  std::int64_t spanMs = 0;
  std::size_t largestSlots = 0;
};

// Collects the rows one at a time, so that a long database is held as two numbers a round.
class RoundGridBuilder {
 public:
  void reserve(std::size_t rows);
  void add(const RoundRow& row);
  std::size_t rows() const { return times_.size(); }
  // The rows placed on the grid; the builder is empty afterwards.
  RoundGrid finish(std::optional<double> tau0, const GridLimit& limit);

 private:
  std::vector<std::int64_t> times_;  // ms on the receiver's clock
  std::vector<double> tints_;        // NaN without a reading
  std::vector<bool> timed_;          // placed by the receiver's time, not the host's
  std::optional<std::int64_t> offsetMs_;
};

// The grid is the receiver's seconds, which name the 1PPS edge each interval was measured on,
// where the round read them: the host clock may be stepped, and a step would read as missing
// rounds or as time running backwards. A round without them (or with a time beyond year 9999
// either way, which no receiver gives) is placed by the host's time, moved by the latest
// difference between the two clocks (the first one, before any). tau0 is given, or the lower
// median step between rounds (one wild time cannot set it). Each row is placed the nearest
// whole number of tau0 after the row placed before it; slots between are gaps. A row is
// dropped, and counted, where it falls on or before the slot of the row before (a second read
// twice: a second reading of it replaces one that had none), beyond the limit, or before the
// first row that the next one follows closely (a damaged first time must not set the grid's
// origin). No stored time can make the grid longer than the limit.
RoundGrid placeOnRoundGrid(const std::vector<RoundRow>& rows, std::optional<double> tau0,
                           const GridLimit& limit);

}  // namespace tarn::stab
