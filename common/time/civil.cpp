#include "common/time/civil.h"

#include <array>

namespace tarn {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool knownMonth(int month) {
  return month >= 1 && month <= 12;
}

// Worked out in 128 bits, where neither an extreme year nor an extreme month or day overflows.
using Wide = __int128;

Wide wideDaysFromCivil(std::int64_t year, int month, int day) {
  const Wide y = Wide{year} - (month <= 2 ? 1 : 0);
  const Wide era = (y >= 0 ? y : y - 399) / 400;
  const Wide yearOfEra = y - era * 400;
  const Wide dayOfYear = (153 * (Wide{month} + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const Wide dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int daysInMonth(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!knownMonth(month)) return 0;
  return month == 2 && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool validDate(std::int64_t year, int month, int day) {
  return knownMonth(month) && day >= 1 && day <= daysInMonth(year, month);
}

bool validTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  return saturated(wideDaysFromCivil(year, month, day));
}

CivilDate civilFromDays(std::int64_t days) {
  const Wide z = Wide{days} + 719468;
  const Wide era = (z >= 0 ? z : z - 146096) / 146097;
  const Wide dayOfEra = z - era * 146097;
  const Wide yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const Wide dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const Wide mp = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // At most a 365th of the day count from 1970: it always fits.
  date.year = static_cast<std::int64_t>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

CivilTime civilFromSeconds(std::int64_t secondsSince1970) {
  std::int64_t days = secondsSince1970 / kSecondsPerDay;
  std::int64_t rest = secondsSince1970 % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  CivilTime time;
  time.date = civilFromDays(days);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return time;
}

std::int64_t secondsFromCivil(const CivilDate& date, int hour, int minute, int second) {
  return saturated(wideDaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay +
                   Wide{hour} * 3600 + Wide{minute} * 60 + second);
}

std::string_view monthName(int month) {
  return knownMonth(month) ? kMonthNames[static_cast<std::size_t>(month - 1)] : std::string_view{};
}

std::string_view monthAbbreviation(int month) {
  return monthName(month).substr(0, 3);
}

}  // namespace tarn
