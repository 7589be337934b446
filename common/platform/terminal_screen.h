// The text screens of tarnface and tarnpeek on a terminal, through ncursesw on the alternate
// screen: code page 437 shown as Unicode, the 16 colours, and only what changed written out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/display.h"

namespace tarn::platform {

class TerminalScreen {
 public:
  TerminalScreen() = default;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;
  ~TerminalScreen() { close(); }

  // Takes over the terminal (standard output when it is one, else /dev/tty). Fails through
  // fatalError with "Illegal function call" when there is none.
  void open();
  // The same on a terminal the caller names, for measurements.
  void openOn(int fd);
  // The terminal's rows, for a screen that takes them as they are.
  int terminalRows() const;
  // Refuses, as a display refuses a mode, a terminal smaller than columns x rows; what was needed
  // is said once the terminal is restored.
  void require(int columns, int rows);
  // Writes out what changed since the last call.
  void present(const Display& display);
  void beep();
  // Puts the terminal back as it was, then says why a screen was refused, if it was.
  void close();
  bool isOpen() const { return open_; }

 private:
  void paint(int row, int column, const Cell& cell);

  bool open_ = false;
  void* screen_ = nullptr;  // SCREEN*
  void* out_ = nullptr;     // FILE*
  void* in_ = nullptr;      // FILE*
  bool brightColours_ = false;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
  int shownRows_ = 0;
  int shownColumns_ = 0;
  std::vector<Cell> shown_;
  std::string refusal_;
};

}  // namespace tarn::platform
