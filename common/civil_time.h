// Dates of the proleptic Gregorian calendar as days since 1970-01-01 and back (Howard Hinnant's
// algorithms), and the ISO 8601 form of a UTC time: one copy for every reader and writer of
// times, since a receiver's dates reach back before 1970 when its week number rolls over.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

std::int64_t daysFromCivil(std::int64_t year, int month, int day);
CivilDate civilFromDays(std::int64_t days);
int daysInMonth(std::int64_t year, int month);

// "2026-03-01T12:00:00Z" for seconds since 1970.
std::string isoUtc(std::int64_t seconds);

}  // namespace tarn
