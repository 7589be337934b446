#include "tarnd/web/downsample.h"

#include <algorithm>

namespace tarn::daemon::web {

Downsampler::Downsampler(std::int64_t fromMs, std::int64_t toMs, std::int64_t bucketMs,
                         std::size_t fields)
    : fromMs_(fromMs),
      toMs_(toMs),
      bucketMs_(std::max<std::int64_t>(bucketMs, 1)),
      fields_(fields) {
  const std::int64_t span = std::max<std::int64_t>(toMs_ - fromMs_, 0);
  const auto n = static_cast<std::size_t>((span + bucketMs_ - 1) / bucketMs_);
  buckets_.resize(n);
  sums_.resize(n * fields_);
}

void Downsampler::add(std::int64_t tMs, std::int64_t weight, const std::vector<Reading>& values) {
  if (tMs < fromMs_ || tMs >= toMs_ || weight <= 0) return;
  const auto index = static_cast<std::size_t>((tMs - fromMs_) / bucketMs_);
  Bucket& bucket = buckets_[index];
  bucket.timeSum += static_cast<double>(tMs - fromMs_) * static_cast<double>(weight);
  bucket.weight += weight;
  const std::size_t n = std::min(fields_, values.size());
  for (std::size_t f = 0; f < n; ++f) {
    const Reading& r = values[f];
    if (r.count <= 0) continue;
    Sum& sum = sums_[index * fields_ + f];
    if (sum.count == 0) {
      sum.min = r.min;
      sum.max = r.max;
    } else {
      sum.min = std::min(sum.min, r.min);
      sum.max = std::max(sum.max, r.max);
    }
    sum.total += r.mean * static_cast<double>(r.count);
    sum.count += r.count;
  }
}

std::vector<Point> Downsampler::points() const {
  std::vector<Point> out;
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    const Bucket& bucket = buckets_[i];
    if (bucket.weight == 0) continue;
    Point p;
    p.tMs =
        fromMs_ + static_cast<std::int64_t>(bucket.timeSum / static_cast<double>(bucket.weight));
    p.values.resize(fields_);
    for (std::size_t f = 0; f < fields_; ++f) {
      const Sum& sum = sums_[i * fields_ + f];
      if (sum.count == 0) continue;
      p.values[f] =
          Reading{sum.total / static_cast<double>(sum.count), sum.min, sum.max, sum.count};
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace tarn::daemon::web
