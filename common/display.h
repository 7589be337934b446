// The one screen of a program: a text grid with cursor, colour and scroll window, and in graphics
// mode the 640 x 480 pixel surface the grid is drawn into. Pure: presenters show it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class ScreenMode { text, graphics };

struct Cell {
  unsigned char glyph = ' ';
  std::uint8_t color = 7;
};

inline constexpr int kPixelWidth = 640;
inline constexpr int kPixelHeight = 480;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

class Display {
 public:
  // Every program starts on a text screen of 80 columns, in light grey; rows is the console's.
  explicit Display(int rows = 25);

  // Screen set-up. A size or mode the presenter cannot show is refused by it, not here.
  void setGraphicsMode();
  void setTextMode();
  void setTextSize(int columns, std::optional<int> rows);

  void clearScreen();
  void setColor(int color);
  void moveCursor(int row, int column);
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  void newLine();
  // Shows each byte as a glyph at the cursor, wrapping as text does, without the fit rule.
  void writeGlyphs(std::string_view text);

  // Both end points included, clipped to the screen. Real coordinates round half to even.
  void drawLine(double x1, double y1, double x2, double y2, int color);
  void drawLine(double x1, double y1, double x2, double y2);  // in the current colour
  void setPixel(double x, double y, int color);

  ScreenMode mode() const { return mode_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  int color() const { return color_; }
  const Cell& cell(int row, int column) const;
  std::uint8_t pixel(int x, int y) const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  // The grid as rows of glyph bytes joined by '\n', trailing blanks kept.
  std::string toString() const;
  // Changes whenever anything shown changes, so presenters redraw only then.
  std::uint64_t revision() const { return revision_; }

  // Called for byte 7.
  std::function<void()> onBeep;

 private:
  void show(unsigned char byte);
  void control(unsigned char byte);
  void scroll();
  void blank();
  void drawGlyph(int row, int column, unsigned char glyph);
  void plot(std::int64_t x, std::int64_t y, std::uint8_t color);
  Cell& at(int row, int column);

  ScreenMode mode_ = ScreenMode::text;
  int rows_ = 25;
  int columns_ = 80;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int color_ = 7;
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t revision_ = 0;
};

// Fails through fatalError with "Illegal function call"; shared by the display and presenters.
[[noreturn]] void refuseScreen();

}  // namespace tarn
