// Folding rows of readings into at most a fixed number of points for a chart. A row is either a
// raw sample (one reading: mean, min and max alike) or a stored one-minute aggregate (its mean,
// min, max and count); each point keeps the weighted mean, the extremes and the count of what
// fell into it, so a chart of a month shows the excursions a plain mean would smooth away.
// Rows may come in any order: the points are buckets counted from the range's start.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::daemon::web {

struct Reading {
  double mean = 0;
  double min = 0;
  double max = 0;
  std::int64_t count = 0;
};

struct Point {
  std::int64_t tMs = 0;  // the mean time of the rows in it
  std::vector<std::optional<Reading>> values;
};

class Downsampler {
 public:
  // Buckets of bucketMs from fromMs; rows outside [fromMs, toMs) are ignored.
  Downsampler(std::int64_t fromMs, std::int64_t toMs, std::int64_t bucketMs, std::size_t fields);

  // values[i] is field i's reading in this row, count 0 when the row has none. weight is how
  // many samples the row stands for (1 for a raw sample), for the mean time.
  void add(std::int64_t tMs, std::int64_t weight, const std::vector<Reading>& values);
  // The buckets that received a row, in time order.
  std::vector<Point> points() const;
  std::size_t bucketCount() const { return buckets_.size(); }

 private:
  struct Bucket {
    double timeSum = 0;  // milliseconds after fromMs, weighted
    std::int64_t weight = 0;
  };
  struct Sum {
    double total = 0;
    double min = 0;
    double max = 0;
    std::int64_t count = 0;
  };
  std::int64_t fromMs_;
  std::int64_t toMs_;
  std::int64_t bucketMs_;
  std::size_t fields_;
  std::vector<Bucket> buckets_;
  std::vector<Sum> sums_;  // buckets x fields
};

}  // namespace tarn::daemon::web
