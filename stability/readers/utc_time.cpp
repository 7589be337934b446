#include "stability/readers/utc_time.h"

#include <charconv>
#include <cstdio>

namespace tarn::stab {

namespace {

// Exactly `width` digits at the front of text, taken off it.
std::optional<int> digits(std::string_view& text, std::size_t width) {
  if (text.size() < width) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  text.remove_prefix(width);
  return value;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  if (take(text, '@')) {
    std::int64_t seconds = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return seconds;
  }
  const std::optional<int> year = digits(text, 4);
  if (!year || !take(text, '-')) return std::nullopt;
  const std::optional<int> month = digits(text, 2);
  if (!month || *month < 1 || *month > 12 || !take(text, '-')) return std::nullopt;
  const std::optional<int> day = digits(text, 2);
  if (!day || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!text.empty()) {
    if (!take(text, 'T') && !take(text, ' ')) return std::nullopt;
    const std::optional<int> h = digits(text, 2);
    if (!h || *h > 23 || !take(text, ':')) return std::nullopt;
    const std::optional<int> m = digits(text, 2);
    if (!m || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    if (take(text, ':')) {
      // 60 is a leap second, counted as the next minute's first, as seconds since 1970 have it.
      const std::optional<int> s = digits(text, 2);
      if (!s || *s > 60) return std::nullopt;
      second = *s;
    }
    take(text, 'Z');
    if (!text.empty()) return std::nullopt;
  }
  return daysFromCivil(*year, *month, *day) * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace tarn::stab
