#include "tarnd/receiver_screen.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tarn::daemon {

namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (i > start) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// "[ Outputs Valid ]" anywhere on the line, without its brackets.
std::string bracketed(std::string_view line) {
  const std::size_t open = line.find('[');
  const std::size_t close = line.find(']', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return trimmed(line.substr(open + 1, close - open - 1));
}

std::optional<int> wholeNumber(std::string_view token) {
  if (token.empty() || token.size() > 6) return std::nullopt;
  for (const char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::atoi(std::string(token).c_str());
}

// "--" is an unknown elevation or azimuth.
bool angle(std::string_view token, std::optional<int>& into) {
  if (token == "--") return true;
  into = wholeNumber(token);
  return into.has_value();
}

bool isAcquisitionMark(std::string_view token) {
  return token.substr(0, 3) == "Acq";
}

// "N  51:28:38.000" after the LAT or LON label.
std::optional<double> coordinate(std::string_view afterLabel) {
  const auto parts = tokens(afterLabel);
  if (parts.size() < 2 || parts[0].size() != 1) return std::nullopt;
  const char hemisphere = parts[0][0];
  const std::string dms(parts[1]);
  char* end = nullptr;
  const double degrees = std::strtod(dms.c_str(), &end);
  if (end == dms.c_str() || *end != ':') return std::nullopt;
  const char* rest = end + 1;
  const double minutes = std::strtod(rest, &end);
  if (end == rest || *end != ':') return std::nullopt;
  rest = end + 1;
  const double seconds = std::strtod(rest, &end);
  if (end == rest) return std::nullopt;
  const double value = degrees + minutes / 60 + seconds / 3600;
  if (hemisphere == 'N' || hemisphere == 'E') return value;
  if (hemisphere == 'S' || hemisphere == 'W') return -value;
  return std::nullopt;
}

std::optional<double> leadingReal(std::string_view text) {
  const std::string copy = trimmed(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return std::nullopt;
  return value;
}

// One row of the satellite table: a tracked satellite (PRN El Az SS) at the left when the row
// starts there, then satellites not tracked (PRN El Az), until text of the right-hand column.
bool readSatelliteRow(std::string_view line, std::vector<Satellite>& into) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const auto parts = tokens(line);
  std::size_t i = 0;
  bool any = false;
  if (first < 10) {
    if (parts.size() < 4) return false;
    Satellite s;
    s.tracked = true;
    const auto prn = wholeNumber(parts[0]);
    if (!prn || !angle(parts[1], s.elevation) || !angle(parts[2], s.azimuth)) return false;
    s.prn = *prn;
    s.signal = wholeNumber(parts[3]);
    if (!s.signal) return false;
    into.push_back(s);
    i = 4;
    any = true;
  }
  while (i + 2 < parts.size()) {
    std::string_view prnText = parts[i];
    while (!prnText.empty() && prnText.front() == '*') prnText.remove_prefix(1);
    while (!prnText.empty() && prnText.back() == '*') prnText.remove_suffix(1);
    const auto prn = wholeNumber(prnText);
    if (!prn) break;
    Satellite s;
    s.prn = *prn;
    if (!angle(parts[i + 1], s.elevation) || !angle(parts[i + 2], s.azimuth)) break;
    into.push_back(s);
    any = true;
    i += 3;
    while (i < parts.size() && isAcquisitionMark(parts[i])) ++i;
  }
  return any;
}

}  // namespace

StatusScreen parseStatusScreen(std::string_view text) {
  StatusScreen screen;
  screen.text = std::string(text);
  bool inTable = false;
  for (const std::string_view line : splitLines(text)) {
    if (line.find("SYNCHRONIZATION") != std::string_view::npos) {
      screen.synchronization = bracketed(line);
    } else if (line.find("HEALTH MONITOR") != std::string_view::npos) {
      screen.health = bracketed(line);
    }
    if (const std::size_t mode = line.find("MODE "); mode != std::string_view::npos) {
      screen.mode = trimmed(line.substr(mode + 5));
    }
    if (const std::size_t lat = line.find("LAT "); lat != std::string_view::npos) {
      screen.latitudeDeg = coordinate(line.substr(lat + 4));
    }
    if (const std::size_t lon = line.find("LON "); lon != std::string_view::npos) {
      screen.longitudeDeg = coordinate(line.substr(lon + 4));
    }
    if (const std::size_t hgt = line.find("HGT "); hgt != std::string_view::npos) {
      screen.heightM = leadingReal(line.substr(hgt + 4));
    }
    const std::size_t prnHeader = line.find("PRN");
    if (prnHeader != std::string_view::npos && line.find(" El") != std::string_view::npos) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.find("ELEV MASK") != std::string_view::npos) {
      inTable = false;
      continue;
    }
    // Only the left part holds the table; the right-hand column is other sections.
    const std::string_view left = line.substr(0, std::min<std::size_t>(line.size(), 46));
    if (left.find_first_not_of(' ') == std::string_view::npos) continue;
    if (!readSatelliteRow(left, screen.satellites)) screen.unparsedLines += 1;
  }
  return screen;
}

}  // namespace tarn::daemon
