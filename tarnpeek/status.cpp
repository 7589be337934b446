#include "tarnpeek/status.h"

#include <array>
#include <string_view>

#include "common/tail.h"

namespace tarn {

namespace {

constexpr std::array<std::string_view, 6> kStartScreen{
    "",
    "Tarnwick Status monitor for older computers",
    "",
    "",
    "Edit Z.SET for COM Port and Update Rate",
    "before starting program for the first time.",
};

}  // namespace

void drawStatusStartScreen(Display& display) {
  display.clearScreen();
  display.setTextSize(80, 50);
  for (const std::string_view line : kStartScreen) display.writeLine(line);
}

void echoByte(StatusState& state, Display& display, unsigned char byte) {
  keepLast(state.promptTail, kPromptTailLength, static_cast<char>(byte));
  const char text[1] = {static_cast<char>(byte)};
  display.writeText(std::string_view(text, 1));
  if (state.promptTail == "scpi > ") display.moveCursor(1, 1);
}

}  // namespace tarn
