// Reading what a test needs off a screen: the display model's cells, or a captured pane; and the
// message a step failed with.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/display.h"
#include "common/program_end.h"

namespace tarn::test {

// n characters of row r from column c (1-based), as many as the row has.
inline std::string text(const Display& display, int r, int c, int n) {
  std::string out;
  for (int i = 0; i < n && c + i <= display.columns(); ++i)
    out.push_back(static_cast<char>(display.cell(r, c + i).glyph));
  return out;
}

inline std::string trimmed(const std::string& line) {
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// Row r without its trailing blanks.
inline std::string row(const Display& display, int r) {
  return trimmed(text(display, r, 1, display.columns()));
}

inline std::vector<std::string> rowsOf(const std::string& pane) {
  std::vector<std::string> rows;
  std::istringstream in(pane);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// Row r (1-based) of a captured pane without its trailing blanks; empty past the last.
inline std::string rowOf(const std::string& pane, int r) {
  const auto rows = rowsOf(pane);
  if (r < 1 || r > static_cast<int>(rows.size())) return {};
  return trimmed(rows[static_cast<std::size_t>(r - 1)]);
}

// The message action ended the program with, or "no failure".
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& failure) {
    return failure.message;
  }
  return "no failure";
}

}  // namespace tarn::test
