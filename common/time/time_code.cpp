#include "common/time/time_code.h"

#include <cstdio>

#include "common/time/civil.h"
#include "common/time/gps.h"

namespace tarn {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int upperHexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int hexValue(char c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return upperHexValue(c);
}

unsigned lowByteOfSum(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return sum & 0xFFU;
}

std::optional<int> number(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::int64_t> utcOf(int year, int month, int day, std::string_view hhmmss) {
  const auto hour = number(hhmmss.substr(0, 2));
  const auto minute = number(hhmmss.substr(2, 2));
  const auto second = number(hhmmss.substr(4, 2));
  if (!hour || !minute || !second || !validTimeOfDay(*hour, *minute, *second)) return std::nullopt;
  if (!validDate(year, month, day)) return std::nullopt;
  return secondsFromCivil({year, month, day}, *hour, *minute, *second);
}

// The figures of merit, flags and checksum that end every form: "TFLRVcc".
bool readTail(std::string_view code, TimeCode& out, bool& checksumOk) {
  const std::string_view tail = code.substr(code.size() - 7);
  if (!isDigit(tail[0]) || !isDigit(tail[1]) || !isDigit(tail[3]) || !isDigit(tail[4]))
    return false;
  if (tail[2] != '0' && tail[2] != '+' && tail[2] != '-') return false;
  const int high = hexValue(tail[5]);
  const int low = hexValue(tail[6]);
  if (high < 0 || low < 0) return false;
  checksumOk =
      lowByteOfSum(code.substr(0, code.size() - 2)) == static_cast<unsigned>(high * 16 + low);
  out.tfom = tail[0] - '0';
  out.ffom = tail[1] - '0';
  out.leap = tail[2];
  out.request = tail[3] - '0';
  out.validity = tail[4] - '0';
  return true;
}

std::optional<std::int64_t> t2Time(std::string_view time) {
  const auto year = number(time.substr(0, 4));
  const auto month = number(time.substr(4, 2));
  const auto day = number(time.substr(6, 2));
  if (!year || !month || !day) return std::nullopt;
  return utcOf(*year, *month, *day, time.substr(8, 6));
}

// Up to sixteen hex digits, which fit in 64 bits unsigned. A count beyond the year 9999 is no
// time: "T1#H7FFFFFFFFFFFFFFF..." once wrapped to -9.2e18 s, and the receiver's offset from the
// host's clock then overflowed.
std::optional<std::int64_t> t1HexTime(std::string_view hex, int gpsMinusUtc) {
  std::uint64_t gps = 0;
  for (const char c : hex) {
    const int v = hexValue(c);
    if (v < 0) return std::nullopt;
    gps = gps * 16 + static_cast<unsigned>(v);
  }
  const std::int64_t lastGps = gpsSecondsFromUtc(kLatestUtcSeconds, gpsMinusUtc);
  if (gps > static_cast<std::uint64_t>(lastGps)) return std::nullopt;
  return utcFromGpsSeconds(static_cast<std::int64_t>(gps), gpsMinusUtc);
}

std::optional<std::int64_t> t1DayOfYearTime(std::string_view time) {
  const auto year = number(time.substr(0, 4));
  const auto dayOfYear = number(time.substr(4, 3));
  if (!year || !dayOfYear || *dayOfYear < 1 || *dayOfYear > (isLeapYear(*year) ? 366 : 365))
    return std::nullopt;
  const auto start = utcOf(*year, 1, 1, time.substr(7, 6));
  if (!start) return std::nullopt;
  return *start + static_cast<std::int64_t>(*dayOfYear - 1) * kSecondsPerDay;
}

}  // namespace

TimeCodeParse parseTimeCode(std::string_view line, int gpsMinusUtc) {
  TimeCodeParse result;
  std::string_view text = line;
  if (!text.empty() && text.back() == '"') {
    text.remove_suffix(1);
    result.code.quoted = true;
  }
  // The last "T1" or "T2" that starts a code of a plausible length.
  std::size_t at = std::string_view::npos;
  for (std::size_t i = text.size(); i-- > 0;) {
    if (text[i] == 'T' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2') &&
        text.size() - i >= 17) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return result;
  std::string_view prefix = text.substr(0, at);
  if (result.code.quoted && !prefix.empty() && prefix.back() == '"') prefix.remove_suffix(1);
  result.extra = !prefix.empty();
  const std::string_view code = text.substr(at);
  bool checksumOk = false;
  if (!readTail(code, result.code, checksumOk)) return result;
  const std::string_view time = code.substr(2, code.size() - 9);

  std::optional<std::int64_t> utc;
  if (code[1] == '2' && time.size() == 14) {
    utc = t2Time(time);
  } else if (code[1] == '1' && time.size() > 2 && time.substr(0, 2) == "#H" && time.size() <= 18) {
    utc = t1HexTime(time.substr(2), gpsMinusUtc);
  } else if (code[1] == '1' && time.size() == 13) {
    utc = t1DayOfYearTime(time);
  }
  // A time that four-digit years cannot write is no time either: 9999-12-31 23:59:60 is one.
  if (!utc || !inFourDigitYears(*utc)) return result;
  result.code.form = code[1] - '0';
  result.code.utcSeconds = *utc;
  result.check = checksumOk ? TimeCodeCheck::ok : TimeCodeCheck::badChecksum;
  return result;
}

std::optional<std::string_view> trailingTimeCode(std::string_view line) {
  if (line.size() < kTimeCodeLength) return std::nullopt;
  const std::string_view code = line.substr(line.size() - kTimeCodeLength);
  if (code.substr(kT2Form.at, kT2Form.length) != "T2") return std::nullopt;
  for (std::size_t i = kT2Year.at; i < kT2Checksum.at; ++i) {
    if (i == kT2Leap.at ? (code[i] != '0' && code[i] != '+' && code[i] != '-')
                        : !isDigit(code[i])) {
      return std::nullopt;
    }
  }
  const int high = upperHexValue(code[kT2Checksum.at]);
  const int low = upperHexValue(code[kT2Checksum.at + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  if (lowByteOfSum(code.substr(0, kT2Checksum.at)) != static_cast<unsigned>(high * 16 + low))
    return std::nullopt;
  return code;
}

std::string timeCodeChecksum(std::string_view text) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", lowByteOfSum(text));
  return hex;
}

std::string formatTimeCode(const TimeCode& code, int gpsMinusUtc) {
  char time[32];
  if (code.form == 2) {
    const CivilTime t = civilFromSeconds(code.utcSeconds);
    std::snprintf(time, sizeof time, "T2%04lld%02d%02d%02d%02d%02d",
                  static_cast<long long>(t.date.year), t.date.month, t.date.day, t.hour, t.minute,
                  t.second);
  } else {
    const auto gps =
        static_cast<unsigned long long>(gpsSecondsFromUtc(code.utcSeconds, gpsMinusUtc));
    std::snprintf(time, sizeof time, "T1#H%08llX", gps);
  }
  std::string text = time;
  text += static_cast<char>('0' + code.tfom);
  text += static_cast<char>('0' + code.ffom);
  text += code.leap;
  text += static_cast<char>('0' + code.request);
  text += static_cast<char>('0' + code.validity);
  text += timeCodeChecksum(text);
  return code.quoted ? '"' + text + '"' : text;
}

}  // namespace tarn
