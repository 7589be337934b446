#include "tarnview/chart_frame.h"

#include <array>
#include <string_view>

#include "tarnview/monitor.h"

namespace tarn {

namespace {

struct PanelPart {
  int color;
  std::string_view text;
  bool lineEnd;
};

constexpr std::array<PanelPart, 16> kPanel{{
    {15, "Program Information:", true},
    {8, "      Six HP Z3801 parameters are interrogated, color-coordinated and plotted.", true},
    {12, "HOLD: ", false},
    {8, "Indicates operating in ", false},
    {12, "Holdover!", false},
    {8, " status or operating ", false},
    {15, "LOCK", false},
    {8, "ed to GPS.", true},
    {10, "SATS: ", false},
    {8, "Indicates number of satellites used in fix / number of satellites in view.", true},
    {9, "1PPS: ", false},
    {8, "Instantaneous and average difference between Z3801 1PPS reference and GPS.", true},
    {14, "EFC:  ", false},
    {8, "Control value for Z3801 reference. 8 LSB yellow, next 8 bits dotted brown.", true},
    {15, "TIME: ", false},
    {8, "UTC date and time when last interrogated.                      ESC = Exit", false},
}};

}  // namespace

void drawChartFrame(Monitor& monitor) {
  Display& display = monitor.display;
  display.drawLine(0, 0, 639, 0);
  display.drawLine(639, 0, 639, 301);
  display.drawLine(0, 301, 639, 301);
  display.drawLine(0, 256, 639, 256);
  display.drawLine(0, 0, 0, 301);
  display.drawLine(1, 128, 638, 128, 8);
  display.setColor(9);
  display.moveCursor(2, 2);
  display.writeLine("+100ns");
  display.moveCursor(15, 2);
  display.writeLine("-100ns");
  drawInfoPanel(monitor);
}

void drawInfoPanel(Monitor& monitor) {
  Display& display = monitor.display;
  if (monitor.settings.debugView != "1") {
    display.setColor(15);
    display.moveCursor(23, 1);
    for (const PanelPart& part : kPanel) {
      display.setColor(part.color);
      if (part.lineEnd) {
        display.writeLine(part.text);
      } else {
        display.writeText(part.text);
      }
    }
  }
  display.setColor(15);
}

}  // namespace tarn
