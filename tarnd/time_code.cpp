#include "tarnd/time_code.h"

#include <optional>

namespace tarn::daemon {

namespace {

constexpr std::int64_t kGpsEpoch = 315'964'800;  // 1980-01-06 00:00:00 UTC

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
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
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return daysFromCivil(year, month, day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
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
  unsigned sum = 0;
  for (std::size_t i = 0; i + 2 < code.size(); ++i) sum += static_cast<unsigned char>(code[i]);
  checksumOk = (sum & 0xFFU) == static_cast<unsigned>(high * 16 + low);
  out.tfom = tail[0] - '0';
  out.ffom = tail[1] - '0';
  out.leap = tail[2];
  out.request = tail[3] - '0';
  out.validity = tail[4] - '0';
  return true;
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
    const auto year = number(time.substr(0, 4));
    const auto month = number(time.substr(4, 2));
    const auto day = number(time.substr(6, 2));
    if (year && month && day) utc = utcOf(*year, *month, *day, time.substr(8, 6));
  } else if (code[1] == '1' && time.size() > 2 && time.substr(0, 2) == "#H" && time.size() <= 18) {
    std::int64_t gps = 0;
    bool ok = true;
    for (const char c : time.substr(2)) {
      const int v = hexValue(c);
      ok = ok && v >= 0;
      gps = gps * 16 + (v < 0 ? 0 : v);
    }
    if (ok) utc = kGpsEpoch + gps - gpsMinusUtc;
  } else if (code[1] == '1' && time.size() == 13) {
    const auto year = number(time.substr(0, 4));
    const auto dayOfYear = number(time.substr(4, 3));
    if (year && dayOfYear && *dayOfYear >= 1 && *dayOfYear <= (isLeapYear(*year) ? 366 : 365)) {
      const auto start = utcOf(*year, 1, 1, time.substr(7, 6));
      if (start) utc = *start + static_cast<std::int64_t>(*dayOfYear - 1) * 86400;
    }
  }
  if (!utc) return result;
  result.code.form = code[1] - '0';
  result.code.utcSeconds = *utc;
  result.check = checksumOk ? TimeCodeCheck::ok : TimeCodeCheck::badChecksum;
  return result;
}

}  // namespace tarn::daemon
