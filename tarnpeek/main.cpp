// tarnpeek: its parts in the program shell.
#include "common/commands.h"
#include "common/platform/program_options.h"
#include "common/platform/program_shell.h"
#include "common/text_tick.h"
#include "tarnpeek/status.h"

int main(int argc, char** argv) {
  if (const auto status = tarn::answerInfoOptions("tarnpeek", argc, argv)) return *status;
  using namespace tarn;
  Display display;
  StatusState state;
  platform::TerminalPresenter terminal;
  platform::ProgramShell shell(terminal, display);
  const LineSender send = [&](std::string_view line) { shell.link.sendLine(line); };

  platform::ProgramParts parts;
  parts.name = "tarnpeek";
  parts.openScreen = [&] {
    terminal.open(display, 80, 50);
    drawStatusStartScreen(display);
    state.firstTick = true;
  };
  parts.tick = [&] { textTick(state.firstTick, display, send, commands::text::systemStatus); };
  parts.receive = [&](unsigned char byte) { echoByte(state, display, byte); };
  return shell.run(parts);
}
