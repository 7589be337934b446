#include <gtest/gtest.h>

#include "tarnview/monitor.h"

namespace tarn {
namespace {

// Feeds bytes as the main loop does and returns the lines handed to decoding.
std::vector<std::string> lines(MonitorState& state, const std::string& bytes) {
  std::vector<std::string> ended;
  for (const char c : bytes) {
    if (collectReplyByte(state, static_cast<unsigned char>(c))) {
      ended.push_back(state.lineTail);
      state.lineTail.clear();
    }
  }
  return ended;
}

TEST(LineTail, KeepsTheLast27PrintableCharactersOfALine) {
  MonitorState state;
  EXPECT_EQ(lines(state, "scpi > +713392\r\n"), std::vector<std::string>{"scpi > +713392"});
  EXPECT_EQ(state.lineTail, "");  // the line feed never reaches it

  const std::string forty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  EXPECT_EQ(lines(state, forty + "\r"), std::vector<std::string>{forty.substr(13)});

  EXPECT_EQ(lines(state,
                  "a\x01\x1b"
                  "b\tc\x7f\r\r"),
            (std::vector<std::string>{"abc\x7f", ""}));
  // The edge of the control codes: 31 is dropped, 32 (the blank) kept.
  EXPECT_EQ(lines(state, "x\x1fy\x20z\r"), std::vector<std::string>{"xy z"});
}

}  // namespace
}  // namespace tarn
