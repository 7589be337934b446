// Any bytes through tarnface's receive path: every carriage return decodes the last 33 bytes.
#include <cstddef>
#include <cstdint>

#include "tarnface/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarn::ClockState state;
  tarn::Display display(25);
  tarn::drawClockStartScreen(display);
  for (std::size_t i = 0; i < size; ++i) tarn::receiveClockByte(state, display, data[i]);
  return 0;
}
