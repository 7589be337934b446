// tarnpeek: the status terminal's state, its tick, and the echo of what the receiver sends.
#pragma once

#include <string>

#include "common/display.h"
#include "common/receiver_link.h"

namespace tarn {

inline constexpr std::size_t kPromptTailLength = 7;

struct TerminalState {
  bool firstTick = false;
  std::string promptTail;
};

void drawStatusStartScreen(Display& display);

// Four command lines a tick; the first one clears the start screen.
void statusTick(TerminalState& state, Display& display, ReceiverLink& link);

// Writes the byte at the cursor; the receiver's prompt sends the cursor home.
void echoByte(TerminalState& state, Display& display, unsigned char byte);

}  // namespace tarn
