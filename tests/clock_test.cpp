#include <gtest/gtest.h>

#include "common/commands.h"
#include "common/text_tick.h"
#include "tarnface/clock.h"
#include "tests/support/screen_text.h"

namespace tarn {
namespace {

using test::text;

class ClockTest : public testing::Test {
 protected:
  ClockState state;
  Display display{25};

  void SetUp() override { drawClockStartScreen(display); }

  // Bytes as the receiver sends them after a tick: the prompts of "*CLS" and ":LED:ACT 0", the
  // time code with CR LF, then the prompt.
  void receive(const std::string& bytes) {
    for (const char c : bytes) receiveClockByte(state, display, static_cast<unsigned char>(c));
  }
  void timeCode(const std::string& line) {
    receive("scpi > scpi > " + line + "\r\nscpi > scpi > ");
  }
};

TEST_F(ClockTest, StartScreenAndTheFirstTickClearingIt) {
  EXPECT_EQ(text(display, 2, 1, 34), "Tarnwick Clock for older computers");
  EXPECT_EQ(text(display, 8, 1, 38), "Press ESC to exit program at any time.");
  EXPECT_EQ(display.cell(2, 1).color, 7);
  state.firstTick = true;
  std::vector<std::string> sent;
  const auto send = [&](std::string_view line) { sent.emplace_back(line); };
  textTick(state.firstTick, display, send, commands::text::timeCode);
  EXPECT_FALSE(state.firstTick);
  EXPECT_EQ(display.toString(), Display(25).toString());
  // The LED blinks once a tick around the query.
  EXPECT_EQ(sent, (std::vector<std::string>{"*CLS", ":LED:ACT 0", "PTIM:TCOD?", ":LED:ACT 1"}));
  display.writeText("kept");
  textTick(state.firstTick, display, send, commands::text::timeCode);
  EXPECT_EQ(display.cell(1, 1).glyph, 'k') << "only the first tick clears the screen";
}

TEST_F(ClockTest, AMatchingTimeCodeDrawsTheClockScreen) {
  timeCode("T2200702042004323100034");
  EXPECT_EQ(state.fields.year, "2007");
  EXPECT_EQ(state.fields.second, "32");
  EXPECT_EQ(text(display, 2, 10, 9), "UTC Date:");
  EXPECT_EQ(text(display, 2, 30, 10), "2007:02:04");
  EXPECT_EQ(display.cell(2, 30).color, 14);
  EXPECT_EQ(text(display, 4, 10, 28), "UTC Time:           20:04:32");
  EXPECT_EQ(text(display, 6, 10, 27), "Time Fig of Merit:  10^3 ns");
  EXPECT_EQ(display.cell(6, 33).color, 6);
  EXPECT_EQ(text(display, 8, 10, 33), "Freq Fig of Merit:  1 Stabilizing");
  EXPECT_EQ(display.cell(8, 30).color, 6);
  EXPECT_EQ(display.cell(8, 31).color, 14);
  EXPECT_EQ(text(display, 10, 10, 25), "Leap Sec Pending:   0 NO ");
  EXPECT_EQ(display.cell(10, 31).color, 6);
  // The raw line: the ten bytes before the marker and the time code, in dark grey.
  EXPECT_EQ(text(display, 12, 10, 33), " > scpi > T2200702042004323100034");
  EXPECT_EQ(display.cell(12, 10).color, 8);
  EXPECT_EQ(display.color(), 15);
}

TEST_F(ClockTest, OnlyLinesOfExactly23CharactersFromTheMarkerMatch) {
  for (const std::string line : {"T220070204200432310003", "T22007020420043231000344",
                                 "t2200702042004323100034", "X2200702042004323100034"}) {
    ClockState fresh;
    Display screen(25);
    for (const char c : "scpi > scpi > " + line + "\r\n")
      receiveClockByte(fresh, screen, static_cast<unsigned char>(c));
    EXPECT_EQ(fresh.fields.year, "") << line;
    EXPECT_EQ(screen.toString(), Display(25).toString()) << line;
  }
  ClockState shortTail;
  Display screen(25);
  receiveClockByte(shortTail, screen, '\r');  // a carriage return first: nothing drawn
  EXPECT_EQ(shortTail.receiveTail, "\r");
}

TEST_F(ClockTest, WordsFollowTheFiguresAndLaterLinesCoverEarlierOnes) {
  struct Case {
    std::string frequency;
    std::string leap;
    std::string word;
    int colour;
    std::string leapWord;
  };
  const Case cases[] = {
      // Each flag that says YES follows one that says NO, so that each is seen to say it.
      {"3", "0", " Unusable   ", 12, " NO "},
      {"1", "-", " Stabilizing", 14, " YES"},  // a real receiver's pending flags
      {"0", "0", " Stable     ", 6, " NO "},
      {"2", "+", " Holdover   ", 13, " YES"},
      {"4", "x", " Holdover   ", 13, " YES"},  // no word: the previous ones stay
      {"0", "0", " Stable     ", 6, " NO "},
      {"0", "1", " Stable     ", 6, " YES"},
  };
  int second = 10;
  for (const Case& c : cases) {
    const std::string line =
        "T2202405171307" + std::to_string(second++) + "3" + c.frequency + c.leap + "00AB";
    timeCode(line);
    EXPECT_EQ(text(display, 8, 31, 12), c.word) << c.frequency;
    EXPECT_EQ(display.cell(8, 31).color, c.colour) << c.frequency;
    EXPECT_EQ(text(display, 8, 30, 1), c.frequency);
    EXPECT_EQ(text(display, 10, 31, 4), c.leapWord) << c.leap;
  }
  timeCode(
      "T219991231235959"
      "300"
      "0AB");  // one character short: not shown
  EXPECT_EQ(text(display, 2, 30, 10), "2024:05:17");
  timeCode(
      "T220251231235959"
      "300"
      "00AB");
  EXPECT_EQ(text(display, 2, 30, 10), "2025:12:31");
  EXPECT_EQ(text(display, 4, 30, 8), "23:59:59");
}

TEST_F(ClockTest, TheTailKeepsTheLast33BytesAndRawLineEndsMoveRows) {
  std::string forty;
  for (int i = 1; i <= 40; ++i) forty.push_back(static_cast<char>('0' + i % 64));
  receive(forty);
  EXPECT_EQ(state.receiveTail, forty.substr(7));

  // CR LF as the last two of the ten bytes before the marker: the rest of the line on row 14.
  receive("abcdefgh\r\nT2200702042004323100034\r");
  EXPECT_EQ(text(display, 12, 10, 8), "abcdefgh");
  EXPECT_EQ(text(display, 14, 1, 23), "T2200702042004323100034");
}

}  // namespace
}  // namespace tarn
