// tarnface: the clock's state, its tick, and the time-code screen.
#pragma once

#include <string>

#include "common/display.h"

namespace tarn {

inline constexpr std::size_t kReceiveTailLength = 33;

// Plain copies of characters of the time-code line; never converted or checked.
struct TimeCodeFields {
  std::string year;
  std::string month;
  std::string day;
  std::string hour;
  std::string minute;
  std::string second;
  std::string timeFigure;
  std::string frequencyFigure;
  std::string leapPending;
};

struct ClockState {
  bool firstTick = false;
  std::string receiveTail;
  TimeCodeFields fields;
};

void drawClockStartScreen(Display& display);

// One received byte: a carriage return first decodes the line before it, then every byte joins
// receiveTail.
void receiveClockByte(ClockState& state, Display& display, unsigned char byte);

// Draws the clock screen from receiveTail when "T2" stands 23 bytes before the carriage return.
void decodeTimeCode(ClockState& state, Display& display);

}  // namespace tarn
