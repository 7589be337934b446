// The receiver's time code in each form it is known to send: T2 ("T2YYYYMMDDhhmmssTFLRVcc"), T1
// as the power-up default ("T1#H" and the hex count of GPS seconds, or "T1YYYYDDDhhmmss" with the
// day of the year), either one bare or quoted.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/civil_time.h"

namespace tarn::daemon {

enum class TimeCodeCheck { ok, badChecksum, malformed };

struct TimeCode {
  int form = 2;  // 1 or 2
  bool quoted = false;
  std::int64_t utcSeconds = 0;  // since 1970, as the receiver gives it (no rollover correction)
  int tfom = 0;
  int ffom = 0;
  char leap = '0';
  int request = 0;
  int validity = 0;
};

struct TimeCodeParse {
  TimeCodeCheck check = TimeCodeCheck::malformed;
  TimeCode code;
  bool extra = false;  // characters before the time code
};

// The time code at the end of a reply line. GPS seconds (T1 in hex) become UTC with gpsMinusUtc.
TimeCodeParse parseTimeCode(std::string_view line, int gpsMinusUtc);

}  // namespace tarn::daemon
