// Dates of the proleptic Gregorian calendar, counted as days since 1970-01-01 and back, and the
// times of day that exist. A receiver's dates reach back before 1970 when its week number rolls
// over, so every count here is signed and every year is allowed. No count overflows: one that
// does not fit in 64 bits stops at the end it lies beyond (saturated()), so that it still sorts
// after, or before, every time that fits.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace tarn {

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
};

// A UTC time split into its calendar parts.
struct CivilTime {
  CivilDate date;
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59: seconds since 1970 have no leap second
};

inline constexpr std::int64_t kSecondsPerDay = 86'400;

// The times the system reads and writes: the years 0000 to 9999, the ones that ISO 8601 and the
// receiver's T2 code write in four digits. Their milliseconds since 1970 fit in 64 bits with
// room to spare, so a time inside them can be scaled, compared and subtracted freely.
inline constexpr std::int64_t kEarliestUtcSeconds = -62'167'219'200;  // 0000-01-01T00:00:00Z
inline constexpr std::int64_t kLatestUtcSeconds = 253'402'300'799;    // 9999-12-31T23:59:59Z

constexpr bool inFourDigitYears(std::int64_t utcSeconds) {
  return utcSeconds >= kEarliestUtcSeconds && utcSeconds <= kLatestUtcSeconds;
}

// A count worked out in 128 bits, where it fits in 64, else the end it lies beyond.
constexpr std::int64_t saturated(__int128 value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (value > kMax) return kMax;
  if (value < kMin) return kMin;
  return static_cast<std::int64_t>(value);
}

constexpr bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// 28 to 31; 0 for a month that does not exist.
int daysInMonth(std::int64_t year, int month);
bool validDate(std::int64_t year, int month, int day);
// Hours 0 to 23, minutes 0 to 59, seconds 0 to 60: 60 is a leap second, which a receiver or a
// user may write at the end of any minute of local time.
bool validTimeOfDay(int hour, int minute, int second);

// Howard Hinnant's algorithms, exact for every date of the proleptic Gregorian calendar whose
// count fits in 64 bits (years within about 2.5e16 of 1970 for days, 2.9e11 for seconds), and
// saturated beyond. Day 32 of January is taken as 1 February: check with validDate() first
// where that matters. civilFromDays() and civilFromSeconds() are exact for every count.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);
CivilDate civilFromDays(std::int64_t days);
CivilTime civilFromSeconds(std::int64_t secondsSince1970);
// Seconds since 1970; second 60 counts as the next minute's first, as seconds since 1970 have it.
std::int64_t secondsFromCivil(const CivilDate& date, int hour, int minute, int second);

// "January" and "Jan"; empty for a month that does not exist.
std::string_view monthName(int month);
std::string_view monthAbbreviation(int month);

}  // namespace tarn
