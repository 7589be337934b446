#include "tarnd/service_status.h"

#include <array>
#include <cstdio>

namespace tarn::daemon {

std::string statusLine(const std::string& name, const Sample& s) {
  std::string state = "no time code";
  if (s.holdover && *s.holdover) {
    state = "holdover";
  } else if (s.ffom) {
    switch (*s.ffom) {
      case 0:
        state = "locked";
        break;
      case 1:
        state = "stabilizing";
        break;
      case 2:
        state = "recovering";
        break;
      default:
        state = "power-up";
        break;
    }
  }
  std::string line = name + ": " + state;
  if (s.tracked) line += ", " + std::to_string(*s.tracked) + " sats";
  if (s.tintSeconds) {
    std::array<char, 32> ti{};
    std::snprintf(ti.data(), ti.size(), ", TI %+.1f ns", *s.tintSeconds * 1e9);
    line += ti.data();
  }
  if (s.rolloverWeeks != 0) line += ", date corrected";
  return line;
}

}  // namespace tarn::daemon
