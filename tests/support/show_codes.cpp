// Shows the bytes of codes.bin (in the working directory) on an 80 x 50 text screen on the
// terminal, as tarnpeek would echo them, until ESC. The serial line carries seven data bits, so
// the programs never receive codes 128 to 255; this puts every code on the terminal presenter.
#include <fstream>
#include <iterator>
#include <string>

#include "common/display.h"
#include "common/key_codes.h"
#include "common/platform/clock.h"
#include "common/platform/event_loop.h"
#include "common/platform/keyboard.h"
#include "common/platform/presenters.h"
#include "common/platform/program_signals.h"
#include "common/platform/waiting.h"

int main() {
  using namespace tarn;
  std::ifstream in("codes.bin", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  platform::ProgramSignals signals;
  signals.open();
  Keyboard keyboard(platform::monotonicNs);
  keyboard.open(true);
  Display display;
  platform::TerminalPresenter terminal;
  terminal.open(display, 80, 50);
  display.setTextSize(80, 50);
  display.writeText(bytes);
  terminal.present(display, 0);
  platform::EventLoop loop;
  platform::ShellWait wait(loop);
  while (keyboard.readKey() != escKey() && !signals.terminating()) {
    wait.listen({keyboard.inputFd(), signals.fd()});
    wait.key.set(keyboard.deadlineNs());
    wait.block();
  }
  terminal.close();
  keyboard.close();
  return 0;
}
