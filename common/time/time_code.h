// The receiver's time code in each form it is known to send, as :PTIM:TCOD? answers:
//
//   T2YYYYMMDDhhmmssTFLRVcc  the date and time of the next 1PPS edge (F2)
//   T1#Hxxxxxxxx...TFLRVcc   the hex count of GPS seconds since 1980-01-06, the power-up default
//   T1YYYYDDDhhmmssTFLRVcc   the same form with the day of the year, as older firmware sends it
//
// T and F are the time and frequency figures of merit (digits), L the leap second flag (0, + or
// -), R the request for service and V the validity digit (0 valid), and cc the low byte of the
// ASCII sum of every character before it, as two hex digits. The user's guide shows the code
// quoted; captured units send it bare: both are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// Where the fields of a T2 code stand (0-based), for readers that take them by position.
struct TimeCodeField {
  std::size_t at = 0;
  std::size_t length = 0;
};

inline constexpr std::size_t kTimeCodeLength = 23;  // a T2 code
inline constexpr TimeCodeField kT2Form{0, 2};
inline constexpr TimeCodeField kT2Year{2, 4};
inline constexpr TimeCodeField kT2Month{6, 2};
inline constexpr TimeCodeField kT2Day{8, 2};
inline constexpr TimeCodeField kT2Hour{10, 2};
inline constexpr TimeCodeField kT2Minute{12, 2};
inline constexpr TimeCodeField kT2Second{14, 2};
inline constexpr TimeCodeField kT2TimeFigure{16, 1};
inline constexpr TimeCodeField kT2FrequencyFigure{17, 1};
inline constexpr TimeCodeField kT2Leap{18, 1};
inline constexpr TimeCodeField kT2Checksum{21, 2};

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
  bool operator==(const TimeCode&) const = default;
};

struct TimeCodeParse {
  TimeCodeCheck check = TimeCodeCheck::malformed;
  TimeCode code;
  bool extra = false;  // characters before the time code
};

// The time code at the end of a reply line, in any form, its checksum in either case. GPS
// seconds (T1 in hex) become UTC with gpsMinusUtc. A date or time that does not exist
// (2026-02-31, 24:00), or lies outside the years 0000 to 9999 (a count of GPS seconds in the
// year 10000 or beyond), is malformed, not a time.
TimeCodeParse parseTimeCode(std::string_view line, int gpsMinusUtc);

// The T2 code that ends line, told by its form and its checksum alone, as the console monitor
// tells it: "T2", fourteen digits, the figures of merit, the leap flag, the service request and
// validity digits, and two upper-case hex digits that equal the sum of the 21 before them.
std::optional<std::string_view> trailingTimeCode(std::string_view line);

// The low byte of the ASCII sum of text, as two upper-case hex digits: "04".
std::string timeCodeChecksum(std::string_view text);

// The code as the receiver sends it, checksum (and quotes) included: T2 for form 2, T1 in hex
// GPS seconds (at least eight digits) for form 1.
std::string formatTimeCode(const TimeCode& code, int gpsMinusUtc);

}  // namespace tarn
