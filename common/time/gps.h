// GPS time: seconds since the GPS epoch, which do not stop for leap seconds, and the week number
// the satellites broadcast in ten bits, so that it rolls over every 1024 weeks (1999-08-22,
// 2019-04-07, 2038-11-21). A receiver whose firmware counts from an older rollover reports
// dates 1024 weeks early; its date is never trusted without the host's beside it.
#pragma once

#include <cstdint>

#include "common/time/civil.h"

namespace tarn {

// 1980-01-06T00:00:00Z in seconds since 1970.
inline constexpr std::int64_t kGpsEpochUtc = 315'964'800;
inline constexpr std::int64_t kSecondsPerWeek = 7 * 86'400;
inline constexpr int kGpsRolloverWeeks = 1024;
inline constexpr std::int64_t kGpsRolloverSeconds = kGpsRolloverWeeks * kSecondsPerWeek;
// GPS time minus UTC since 2017-01-01: what a receiver says until it has read the almanac's
// figure, and what the simulated receiver says always.
inline constexpr int kGpsMinusUtcSince2017 = 18;

// Saturated at the ends of 64 bits, as every count of civil.h.
constexpr std::int64_t gpsSecondsFromUtc(std::int64_t utcSeconds, int gpsMinusUtc) {
  return saturated(__int128{utcSeconds} - kGpsEpochUtc + gpsMinusUtc);
}

constexpr std::int64_t utcFromGpsSeconds(std::int64_t gpsSeconds, int gpsMinusUtc) {
  return saturated(__int128{kGpsEpochUtc} + gpsSeconds - gpsMinusUtc);
}

struct GpsWeek {
  std::int64_t week = 0;          // whole weeks since the epoch
  std::int64_t secondOfWeek = 0;  // 0 to 604799
  int broadcastWeek = 0;          // week modulo 1024, as the satellites send it
};

constexpr GpsWeek gpsWeekOf(std::int64_t gpsSeconds) {
  GpsWeek w;
  w.week = gpsSeconds / kSecondsPerWeek;
  w.secondOfWeek = gpsSeconds % kSecondsPerWeek;
  if (w.secondOfWeek < 0) {
    w.secondOfWeek += kSecondsPerWeek;
    --w.week;
  }
  const std::int64_t broadcast = w.week % kGpsRolloverWeeks;
  w.broadcastWeek = static_cast<int>(broadcast < 0 ? broadcast + kGpsRolloverWeeks : broadcast);
  return w;
}

}  // namespace tarn
