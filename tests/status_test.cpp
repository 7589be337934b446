#include <gtest/gtest.h>

#include "tarnpeek/status.h"
#include "tests/support/screen_text.h"

namespace tarn {
namespace {

using test::row;

class StatusTest : public testing::Test {
 protected:
  StatusState state;
  Display display{25};

  void SetUp() override { drawStatusStartScreen(display); }
  void receive(const std::string& bytes) {
    for (const char c : bytes) echoByte(state, display, static_cast<unsigned char>(c));
  }
};

TEST_F(StatusTest, StartScreenIsEightyByFifty) {
  EXPECT_EQ(display.rows(), 50);
  EXPECT_EQ(row(display, 2), "Tarnwick Status monitor for older computers");
  EXPECT_EQ(row(display, 6), "before starting program for the first time.");
  EXPECT_EQ(display.cursorRow(), 7);
  EXPECT_EQ(display.cursorColumn(), 1);
}

TEST_F(StatusTest, APromptBeforeTheFirstTickSendsTheCursorHome) {
  receive("scpi > ");
  EXPECT_EQ(row(display, 7), "scpi >");
  EXPECT_EQ(display.cursorRow(), 1);
  receive("Receiver Status");
  EXPECT_EQ(row(display, 1), "Receiver Status");
}

TEST_F(StatusTest, OnlyTheExactPromptMovesTheCursor) {
  receive("scp");
  receive("i > ");  // split over two passes of the loop
  EXPECT_EQ(display.cursorRow(), 1);
  for (const std::string almost : {"scpi >x", "SCPI > ", "scpi  >"}) {
    display.moveCursor(10, 1);
    receive(almost);
    EXPECT_EQ(display.cursorRow(), 10) << almost;
  }
  receive("0123456789");
  EXPECT_EQ(state.promptTail, "3456789");
}

TEST_F(StatusTest, LinesEndedCrLfHaveAnEmptyRowBetweenAndALongReportScrollsAboveRowFifty) {
  display.clearScreen();
  receive("line 1\r\nline 2\r\n");
  EXPECT_EQ(row(display, 1), "line 1");
  EXPECT_EQ(row(display, 2), "");
  EXPECT_EQ(row(display, 3), "line 2");
  for (int i = 3; i <= 40; ++i) receive("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(row(display, 47), "line 40");
  EXPECT_EQ(row(display, 48), "");
  EXPECT_EQ(row(display, 49), "");
  EXPECT_EQ(row(display, 50), "");
  EXPECT_EQ(display.cursorRow(), 49);
}

}  // namespace
}  // namespace tarn
