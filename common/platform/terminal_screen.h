// The text screens of tarnface and tarnpeek on a terminal, through ncursesw on the alternate
// screen: code page 437 shown as Unicode, the 16 colours, and only what changed written out.
// ncurses sets the terminal up and describes it; the cells are written here, because ncurses
// assumes the terminal draws every glyph as wide as the C library says, and many terminals do not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/non_copyable.h"

namespace tarn::platform {

class TerminalScreen : NonCopyable {
 public:
  TerminalScreen() = default;
  ~TerminalScreen() { close(); }

  static constexpr int kMaxRows = 255;

  // Takes over the terminal (standard output when it is one, else /dev/tty), once the program is
  // in the foreground there. Fails through fatalError with "Illegal function call" when there is
  // none, or when TERM does not name a terminal that can place its cursor; why is said once the
  // terminal is restored.
  void open();
  // The same on a terminal the caller names, for measurements.
  void openOn(int fd);
  // The terminal's rows, for a screen that takes them as they are; more than a screen can have
  // are refused.
  int terminalRows();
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
  void awaitForeground(int terminal);
  void paint(int row, int column, const Cell& cell);
  void setColour(int colour);
  void flush();

  bool open_ = false;
  void* screen_ = nullptr;  // SCREEN*
  void* out_ = nullptr;     // FILE*
  void* in_ = nullptr;      // FILE*
  // Capabilities of the terminal.
  std::string moveTo_;
  std::string setForeground_;
  std::string setBackground_;
  std::string bold_;
  std::string plain_;
  std::string wrapOn_;
  std::string wrapOff_;
  int colours_ = 0;
  // What the terminal is known to have now: -1 where unknown.
  int colour_ = -1;
  int cursorRow_ = -1;
  int cursorColumn_ = -1;
  std::string output_;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
  int shownRows_ = 0;
  int shownColumns_ = 0;
  std::vector<Cell> shown_;
  std::string refusal_;
};

}  // namespace tarn::platform
