// Byte streams from the receiver at every query index, as tarnview's main loop takes them: the
// screen, the charts and the log record take any line.
#include <cstddef>
#include <cstdint>

#include "tarnview/monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarn::Monitor* monitor = [] {
    auto* m = new tarn::Monitor;
    m->send = [](std::string_view) {};
    m->writeLogLine = [](std::string_view) {};
    tarn::drawStartScreen(*m);
    return m;
  }();
  if (size < 2) return 0;
  monitor->settings.debugView = (data[0] & 0x80) != 0 ? "1" : "0";
  monitor->state.queryIndex = static_cast<int>(data[0] % 7) - 1;
  monitor->state.chartColumn = static_cast<float>(data[1] % 640);
  for (std::size_t i = 2; i < size; ++i) tarn::receiveMonitorByte(*monitor, data[i]);
  return 0;
}
