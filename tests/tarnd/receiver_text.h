// The receiver's own framing for tests that play it: replies with CR LF, then the prompt.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/time/time_code.h"

namespace tarn::test {

inline std::string withChecksum(const std::string& text) {
  return text + timeCodeChecksum(text);
}

// "T2" + date and time + figures and flags, with its checksum.
inline std::string t2(const std::string& yyyymmddhhmmss, const std::string& tflrv = "30000") {
  return withChecksum("T2" + yyyymmddhhmmss + tflrv);
}

// A UTC second (since 1970) as the civil date and time, through the standard library's calendar
// rather than tarnd's own.
struct CivilTime {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline CivilTime civilOf(std::int64_t utc) {
  using namespace std::chrono;
  const sys_seconds t{seconds{utc}};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{t - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

// The T2 time code of a UTC second.
inline std::string t2At(std::int64_t utc, const std::string& tflrv = "30000") {
  const CivilTime c = civilOf(utc);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d%02u%02u%02d%02d%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return t2(digits, tflrv);
}

inline std::string reply(const std::string& line) {
  return line + "\r\nscpi > ";
}

}  // namespace tarn::test
