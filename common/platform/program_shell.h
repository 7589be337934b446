// What every program is built around its own logic: the screen it is shown on, the keyboard and
// the signals, the link and the tick, the one wait, screen dumps, and the orderly end. A program's
// main supplies its parts and runs the shell.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/display.h"
#include "common/non_copyable.h"
#include "common/platform/clock.h"
#include "common/platform/console.h"
#include "common/platform/end_sequence.h"
#include "common/platform/event_loop.h"
#include "common/platform/keyboard.h"
#include "common/platform/presenters.h"
#include "common/platform/program_signals.h"
#include "common/platform/receiver_link.h"
#include "common/platform/waiting.h"
#include "common/program_end.h"
#include "common/settings.h"
#include "common/tick_timer.h"

namespace tarn::platform {

struct ProgramParts {
  // In reports ("... in module tarnview ...") and screen dumps ("tarnview.png").
  std::string name;
  // Z.SET items the program reads: 3, or 4 with tarnview's debug view.
  int settingsItems = 3;
  // Lines already received are decoded before a tick changes which query they answer.
  bool decodeBeforeTick = false;
  // Opens the presenter and draws the start screen, in the program's own order.
  std::function<void()> openScreen;
  // After Z.SET is read, the link opened and the tick started: the program's first commands and
  // files.
  std::function<void()> started;
  std::function<void()> tick;
  std::function<void(unsigned char)> receive;
  // On ESC (or a termination signal), before the end sequence: the program's last words.
  std::function<void()> escape;
  // Closes the program's own files.
  std::function<void()> closeFiles;
};

class ProgramShell : NonCopyable {
 public:
  ProgramShell(Presenter& presenter, Display& display) : presenter_(presenter), display_(display) {}

  // Start-up, the main loop until ESC or a failure, and the end sequence; the exit status
  // (always 0).
  int run(const ProgramParts& parts);

 private:
  // First of all, before any member opens a descriptor: 0, 1 and 2 are open, so that no file
  // or port of the program can become its standard input.
  struct StandardDescriptors {
    StandardDescriptors() { ensureStandardDescriptors(); }
  } standard_;

 public:
  Settings settings;
  ReceiverLink link;
  TickTimer timer{monotonicNs};
  Keyboard keyboard{monotonicNs};
  ProgramSignals signals;
  UserInput input{keyboard, signals};
  // The one loop every wait of the program blocks in.
  EventLoop eventLoop;
  ShellWait wait{eventLoop};

 private:
  void start();
  [[noreturn]] void loop();
  void serviceTick();
  std::optional<std::int64_t> show();
  EndActions endActions();

  Presenter& presenter_;
  Display& display_;
  const ProgramParts* parts_ = nullptr;
};

// Writes a report's text on the display; its CR LF is one line end, as on the console it was
// written for.
void writeReport(Display& display, std::string_view text);

}  // namespace tarn::platform
