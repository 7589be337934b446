#include "tarnview/strip_chart.h"

#include <cmath>

#include "tarnview/chart_frame.h"
#include "tarnview/monitor.h"

namespace tarn {

namespace {

// The non-negative remainder of a whole number, as the low bits of its two's complement; a
// reading too large for any integer type still lands on some row instead of ending the program.
double wrapped(double whole, double modulus) {
  double rest = std::fmod(whole, modulus);
  if (rest < 0) rest += modulus;
  return rest;
}

}  // namespace

void plotEfcColumn(Monitor& monitor) {
  MonitorState& state = monitor.state;
  state.chartColumn += 1;
  if (state.chartColumn >= 639) {
    state.chartColumn = 2;
    drawChartFrame(monitor);
  }
  const double x = state.chartColumn;
  const double n = std::nearbyint(state.efc);
  monitor.display.setPixel(x, 256 - wrapped(n, 512) / 2, 14);
  if (wrapped(x, 4) == 0) {
    const double m = std::nearbyint(state.efc / 16);
    monitor.display.setPixel(x, 256 - wrapped(m, 256), 6);
  }
}

void plotPpsColumn(Monitor& monitor) {
  MonitorState& state = monitor.state;
  if (state.chartColumn == 2) state.ppsAverage = state.ppsSeconds;
  state.ppsAverage = (15 * state.ppsAverage + state.ppsSeconds) / 16;
  const double x = state.chartColumn;
  monitor.display.drawLine(x, state.ppsSeconds * 1e9 + 128, x, state.ppsAverage * 1e9 + 128, 1);
  monitor.display.setPixel(x, state.ppsAverage * 1e9 + 128, 9);
}

void plotTrackedBar(Monitor& monitor) {
  const double x = monitor.state.chartColumn;
  monitor.display.drawLine(x, 300 - 3 * static_cast<double>(monitor.state.satsTrackedAverage), x,
                           300, 10);
}

void plotHoldoverMark(Monitor& monitor) {
  const double x = monitor.state.chartColumn;
  monitor.display.drawLine(x, 258, x, 260, 12);
}

void plotVisibleBar(Monitor& monitor) {
  const MonitorState& state = monitor.state;
  const double x = state.chartColumn;
  monitor.display.drawLine(x, 300 - 3 * static_cast<double>(state.satsVisible), x,
                           299 - 3 * static_cast<double>(state.satsTrackedAverage), 2);
}

}  // namespace tarn
