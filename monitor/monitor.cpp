#include "monitor/monitor.h"

#include "common/commands.h"

namespace tarn {

void monitorTick(Monitor& monitor) {
  MonitorState& state = monitor.state;
  if (state.queryIndex == -1) state.chartColumn = 2;
  state.queryIndex += 1;
  if (state.queryIndex > 5) state.queryIndex = 0;
  monitor.link.sendLine(commands::clearStatus);
  state.currentQuery = commands::QueryTable[static_cast<std::size_t>(state.queryIndex)];
  monitor.link.sendLine(state.currentQuery);
}

bool collectReplyByte(MonitorState& state, unsigned char byte) {
  if (byte == '\r') return true;
  if (byte < 32) return false;
  if (state.lineTail.size() >= kLineTailLength) {
    state.lineTail.erase(0, state.lineTail.size() - (kLineTailLength - 1));
  }
  state.lineTail.push_back(static_cast<char>(byte));
  return false;
}

void decodeReply(Monitor& /*monitor*/) {}

}  // namespace tarn
