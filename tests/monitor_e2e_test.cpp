// tarnview against a receiver that answers in the Z3801A's own framing.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <filesystem>
#include <map>

#include "common/commands.h"
#include "common/palette.h"
#include "tarnview/monitor.h"
#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/receiver_fixture.h"
#include "tests/support/temp_dir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

const std::map<std::string, std::string> kReplies{
    {":DIAG:ROSC:EFC:ABS?", "+713392"},         {":PTIM:TINT?", "-4.1E-009"},
    {":PTIM:GPS:SAT:TRAC:COUN?", "+5"},         {":ROSC:HOLD:DUR?", "+0.00000E+000,0"},
    {":PTIM:TCOD?", "T2200702042004323100034"}, {":PTIM:GPS:SAT:VIS:PRED:COUN?", "+9"},
};

// Answers the first `count` queries, then stays silent, so that a screen dump taken afterwards
// is of a known state.
test::ReceiverDouble::Responder answerQueries(int count) {
  auto answered = std::make_shared<int>(0);
  return [answered, count](const std::string& command) -> std::optional<std::string> {
    const auto reply = kReplies.find(command);
    if (reply == kReplies.end() || *answered >= count) return std::nullopt;
    ++*answered;
    return reply->second;
  };
}

std::vector<std::uint8_t> readPngRgb(const std::filesystem::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

class MonitorEndToEnd : public test::ReceiverInFolder {
 protected:
  test::RunOptions options() {
    test::RunOptions run;
    run.workingDirectory = dir.path();
    run.environment = {"SDL_VIDEODRIVER=dummy"};
    return run;
  }
};

TEST_F(MonitorEndToEnd, PollsTheSixQueriesInTurnAndShowsWhatTheModelShows) {
  dir.write("Z.SET", "1\r\n19200\r\n1\r\n0\r\n");
  receiver.answer(answerQueries(7));
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2 + 2 * 8, 12s));
  std::vector<std::string> sent;
  for (const auto& line : receiver.lines()) sent.push_back(line.text);
  ASSERT_GE(sent.size(), 18U);
  EXPECT_EQ(sent[0], ":LED:ACT 1");
  EXPECT_EQ(sent[1], "PTIM:TCOD:FORM F2");
  for (std::size_t tick = 0; tick < 8; ++tick) {
    EXPECT_EQ(sent[2 + 2 * tick], "*CLS");
    EXPECT_EQ(sent[3 + 2 * tick], commands::monitor::QueryTable[tick % 6]) << "tick " << tick + 1;
  }

  run.signal(SIGUSR1);
  const std::filesystem::path dump = dir / "tarnview.png";
  for (int tries = 0; tries < 100 && !std::filesystem::exists(dump); ++tries) run.waitForExit(20ms);
  ASSERT_TRUE(std::filesystem::exists(dump));
  run.type("\x1b");
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
  // One cycle gives the record its time and the seventh tick its EFC field; a record without its
  // 1PPS field is never written.
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");

  // The same replies through the model, tick by tick.
  Monitor model;
  model.settings = Settings{"1", "19200", 1, "0"};
  model.send = [](std::string_view) {};
  model.writeLogLine = [](std::string_view) {};
  drawStartScreen(model);
  for (int tick = 0; tick < 8; ++tick) {
    monitorTick(model);
    if (tick == 7) break;
    for (const char c : "scpi > " + kReplies.at(model.state.currentQuery) + "\r\n")
      receiveMonitorByte(model, static_cast<unsigned char>(c));
  }
  int width = 0;
  int height = 0;
  const std::vector<std::uint8_t> shown = readPngRgb(dump, width, height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  int mismatches = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const Rgb& want = kPalette[model.display.pixel(x, y)];
      const std::size_t i = static_cast<std::size_t>((y * 640 + x) * 3);
      mismatches += shown[i] != want.red || shown[i + 1] != want.green || shown[i + 2] != want.blue;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(MonitorEndToEnd, AnImmediateEscLeavesOnlyTheHeader) {
  dir.write("Z.SET", "1,19200,5,0");
  dir.write("z3801.log", "yesterday's records\r\n");
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2, 3s));
  run.type("\x1b");
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");
  EXPECT_EQ(receiver.lines().size(), 3U);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
}

}  // namespace
}  // namespace tarn
