// The receiver's date against the host's. Units of this family have been seen to report dates
// 1024 weeks early after the GPS week rollover, so a receiver date is never trusted alone.
#pragma once

#include <cstdint>

#include "common/time/gps.h"

namespace tarn::daemon {

struct TimeCheck {
  std::int64_t utc = 0;    // the receiver's time, corrected when it is a whole rollover early
  int rolloverWeeks = 0;   // 0, 1024 or 2048
  bool disagrees = false;  // more than a day from the host's time, and not a rollover
  std::int64_t offsetSeconds = 0;  // receiver (as corrected) minus host
};

TimeCheck checkReceiverTime(std::int64_t receiverUtc, std::int64_t hostUtc);

}  // namespace tarn::daemon
