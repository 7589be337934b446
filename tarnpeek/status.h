// tarnpeek: the status terminal's state, its tick, and the echo of what the receiver sends.
#pragma once

#include <string>

#include "common/display.h"

namespace tarn {

inline constexpr std::size_t kPromptTailLength = 7;

// tarnpeek's state record.
struct StatusState {
  bool firstTick = false;
  std::string promptTail;
};

void drawStatusStartScreen(Display& display);

// Writes the byte at the cursor; the receiver's prompt sends the cursor home.
void echoByte(StatusState& state, Display& display, unsigned char byte);

}  // namespace tarn
