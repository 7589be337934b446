// Optional clean-ups of the phase before the statistics, each reporting what it took away.
#pragma once

#include <cstddef>

#include "stability/phase_data.h"

namespace tarn::stab {

struct DriftRemoval {
  double driftPerSecond = 0.0;  // linear frequency drift: fractional frequency change per second
  double frequency = 0.0;       // mean fractional frequency at the record's middle
  bool done = false;
};

// Least-squares quadratic through the usable phase samples, subtracted: a frequency that moves
// linearly with time is ageing, not noise.
DriftRemoval removeFrequencyDrift(PhaseData& data);

struct OutlierRemoval {
  std::size_t removed = 0;
  double median = 0.0;     // of the fractional frequency
  double mad = 0.0;        // median absolute deviation, scaled to a standard deviation
  double threshold = 0.0;  // in units of mad
};

// Frequency samples further than `threshold` scaled median absolute deviations from the median
// become gaps (their phase step is left out of every term, not smoothed over).
OutlierRemoval removeOutliers(PhaseData& data, double threshold = 5.0);

}  // namespace tarn::stab
