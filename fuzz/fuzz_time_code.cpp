// Any bytes through every reader of times: tarnface's receive path (every carriage return
// decodes the last 33 bytes), the receiver's time codes in each form, the console monitor's T2
// test, the ISO 8601 grammar and the command line's times. Besides not crashing, what is read
// must write back as it reads: a time code through formatTimeCode, a command-line time through
// isoUtc, and an ISO time must be a date that exists.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/time/time.h"
#include "tarnface/clock.h"

namespace {

// Years 0000 to 9999, the ones that have four digits.
constexpr std::int64_t kFirst = -62167219200;
constexpr std::int64_t kLast = 253402300799;

void timeCodes(std::string_view text) {
  const tarn::TimeCodeParse parsed = tarn::parseTimeCode(text, 18);
  if (parsed.check != tarn::TimeCodeCheck::malformed && parsed.code.utcSeconds >= kFirst &&
      parsed.code.utcSeconds <= kLast) {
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
  if (utc.seconds && *utc.seconds >= kFirst && *utc.seconds <= kLast) {
    if (tarn::parseUtcArgument(tarn::isoUtc(*utc.seconds)).seconds != utc.seconds) __builtin_trap();
  } else if (!utc.seconds && utc.error.reason.empty()) {
    __builtin_trap();
  }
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
  return 0;
}
