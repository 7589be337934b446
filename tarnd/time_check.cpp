#include "tarnd/time_check.h"

#include <initializer_list>

namespace tarn::daemon {

namespace {

constexpr std::int64_t kDay = 86400;

std::int64_t magnitude(std::int64_t v) {
  return v < 0 ? -v : v;
}

}  // namespace

TimeCheck checkReceiverTime(std::int64_t receiverUtc, std::int64_t hostUtc) {
  TimeCheck check;
  check.utc = receiverUtc;
  check.offsetSeconds = receiverUtc - hostUtc;
  if (magnitude(check.offsetSeconds) <= kDay) return check;
  for (const int rollovers : {1, 2}) {
    const std::int64_t corrected = receiverUtc + rollovers * kGpsRolloverSeconds;
    if (magnitude(corrected - hostUtc) <= kDay) {
      check.utc = corrected;
      check.rolloverWeeks = rollovers * kGpsRolloverWeeks;
      check.offsetSeconds = corrected - hostUtc;
      return check;
    }
  }
  check.disagrees = true;
  return check;
}

}  // namespace tarn::daemon
