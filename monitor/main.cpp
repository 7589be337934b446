// tarnview: start-up and the main loop.
#include <unistd.h>

#include "common/commands.h"
#include "common/platform/console.h"
#include "common/program_end.h"
#include "common/waiting.h"
#include "monitor/monitor.h"
#include "monitor/start_screen.h"

namespace {

void writeLine(std::string_view text) {
  std::string line(text);
  line.append("\r\n");
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

int main() {
  using namespace tarn;
  platform::ensureStandardDescriptors();
  Monitor monitor;
  platform::EventWait wait;

  EndActions end;
  end.programName = "tarnview";
  end.markEnding = [&] { monitor.timer.markEnding(); };
  end.closeFiles = [&] {
    monitor.link.close();
    monitor.logFile.close();
  };
  end.restoreScreen = [&] { monitor.keyboard.close(); };
  end.awaitKey = [&] { monitor.keyboard.awaitNewKey(); };

  return runProgram(end, [&] {
    monitor.keyboard.open(true);
    for (const std::string_view line : kStartScreen) writeLine(line);

    MonitorState& state = monitor.state;
    state.queryIndex = -1;
    state.loggingOn = 0;
    monitor.settings = readSettings(4);
    monitor.link.open(portSpecification(monitor.settings));
    monitor.timer.registerHandler(tickInterval(monitor.settings.updateSeconds),
                                  [&] { monitorTick(monitor); });
    monitor.timer.start();
    monitor.link.sendLine(commands::activityLedOn);
    // A receiver powers up giving T1 time codes, whose characters are not a date.
    monitor.link.sendLine(commands::timeCodeFormatF2);
    monitor.logFile.open("z3801.log");
    monitor.logFile.appendLine("UTC,EFC,PPS");

    for (;;) {
      monitor.timer.service();
      while (monitor.link.bytesWaiting() > 0) {
        if (collectReplyByte(state, monitor.link.readByte())) {
          decodeReply(monitor);
          state.lineTail.clear();
        }
        monitor.timer.service();
      }
      if (monitor.keyboard.readKey() == std::string(1, kEsc)) break;
      monitor.timer.service();
      waitForActivity(wait, monitor.link, monitor.keyboard, monitor.timer);
    }
    if (monitor.link.usable()) monitor.link.sendLine(commands::activityLedOff);
    monitor.link.close();
    monitor.logFile.close();
    endProgram();
  });
}
