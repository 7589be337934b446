// Any bytes through every reader of times: tarnface's receive path (every carriage return
// decodes the last 33 bytes), the receiver's time codes in each form, the console monitor's T2
// test, the ISO 8601 grammar and the command line's times. Besides not crashing, what is read
// must lie in the years 0000 to 9999 and write back as it reads: a time code through
// formatTimeCode, a command-line time through isoUtc, and an ISO time must be a date that
// exists. The calendar's counts are driven with the input's first bytes as extreme values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/time/time.h"
#include "tarnface/clock.h"

namespace {

void timeCodes(std::string_view text) {
  const tarn::TimeCodeParse parsed = tarn::parseTimeCode(text, 18);
  if (parsed.check != tarn::TimeCodeCheck::malformed) {
    if (!tarn::inFourDigitYears(parsed.code.utcSeconds)) __builtin_trap();
    tarn::TimeCode code = parsed.code;
    // T1 with the day of the year is read but written as hex GPS seconds, which before the GPS
    // epoch are negative and cannot be written.
    if (code.form == 1 && tarn::gpsSecondsFromUtc(code.utcSeconds, 18) < 0) code.form = 2;
    const tarn::TimeCodeParse again = tarn::parseTimeCode(tarn::formatTimeCode(code, 18), 18);
    if (again.check != tarn::TimeCodeCheck::ok || !(again.code == code)) __builtin_trap();
  }
  if (const auto t2 = tarn::trailingTimeCode(text)) {
    if (t2->size() != tarn::kTimeCodeLength || parsed.check == tarn::TimeCodeCheck::badChecksum)
      __builtin_trap();
  }
}

void isoTimes(std::string_view text) {
  const tarn::IsoParse iso = tarn::parseIso8601(text);
  if (iso.time) {
    const tarn::IsoTime& t = *iso.time;
    if (!tarn::validDate(t.date.year, t.date.month, t.date.day) ||
        !tarn::validTimeOfDay(t.hour, t.minute, t.second) || t.millisecond < 0 ||
        t.millisecond > 999)
      __builtin_trap();
  } else if (iso.error.text != text || iso.error.reason.empty()) {
    __builtin_trap();
  }
  const tarn::UtcParse utc = tarn::parseUtcArgument(text);
  if (utc.seconds) {
    if (!tarn::inFourDigitYears(*utc.seconds) ||
        tarn::parseUtcArgument(tarn::isoUtc(*utc.seconds)).seconds != utc.seconds)
      __builtin_trap();
  } else if (utc.error.reason.empty()) {
    __builtin_trap();
  }
}

// The first 8 bytes as a count, the next 4 as a month: the calendar is exact both ways where a
// count fits, for every 64-bit count, under the sanitizers.
void calendarCounts(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | data[i];
  const auto count = static_cast<std::int64_t>(bits);
  const int month = static_cast<int>(static_cast<std::uint32_t>(data[8]) << 24 |
                                     static_cast<std::uint32_t>(data[9]) << 16 |
                                     static_cast<std::uint32_t>(data[10]) << 8 | data[11]);
  const tarn::CivilDate d = tarn::civilFromDays(count);
  if (!tarn::validDate(d.year, d.month, d.day) ||
      tarn::daysFromCivil(d.year, d.month, d.day) != count)
    __builtin_trap();
  const tarn::CivilTime t = tarn::civilFromSeconds(count);
  if (tarn::secondsFromCivil(t.date, t.hour, t.minute, t.second) != count) __builtin_trap();
  static_cast<void>(tarn::daysFromCivil(count, month, month));
  static_cast<void>(tarn::secondsFromCivil({count, month, month}, month, month, month));
  tarn::IsoTime far;
  far.date = {count, month, month};
  far.offsetMinutes = month;
  static_cast<void>(tarn::utcMilliseconds(far));
  static_cast<void>(tarn::isoUtc(count));
  static_cast<void>(tarn::gpsWeekOf(tarn::gpsSecondsFromUtc(count, month % 128)));
  static_cast<void>(tarn::utcFromGpsSeconds(count, month % 128));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarn::ClockState state;
  tarn::Display display(25);
  tarn::drawClockStartScreen(display);
  for (std::size_t i = 0; i < size; ++i) tarn::receiveClockByte(state, display, data[i]);
  timeCodes(text);
  isoTimes(text);
  calendarCounts(data, size);
  return 0;
}
