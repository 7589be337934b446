// Any bytes written at any cursor on each screen the programs use; the cursor stays in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  tarn::Display display(25);
  switch (data[0] % 3) {
    case 0:
      display.setGraphicsMode();
      break;
    case 1:
      display.setTextSize(80, 50);
      break;
    default:
      break;
  }
  display.moveCursor(1 + data[1] % display.rows(), 1 + data[2] % display.columns());
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  display.writeText(text);
  display.writeGlyphs(text.substr(0, text.size() / 2));
  display.writeLine(text.substr(text.size() / 2));
  if (display.cursorRow() < 1 || display.cursorRow() > display.rows() ||
      display.cursorColumn() < 1 || display.cursorColumn() > display.columns() + 1) {
    std::abort();
  }
  return 0;
}
