// Recorded sessions as golden files: each tests/data/NAME.rec (tarnsim's recording format, its
// first comment naming the program it was recorded with) sits beside what that program must give
// when tarnsim plays it back: NAME.screen, the text screen of tarnface or tarnpeek once every
// recorded reply has been shown, or NAME.log, the log tarnview has written by then. A new
// regression case is those two files. With TARNWICK_UPDATE_GOLDEN=1 in the environment the test
// writes the expected files from what the programs give, to be read before they are committed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/golden.h"
#include "tests/support/program_run.h"
#include "tests/support/recorded_session.h"
#include "tests/support/screen_text.h"
#include "tests/support/sim_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kData = TARNWICK_TEST_DATA;

struct Program {
  const char* name;
  const char* path;
  const char* settings;  // Z.SET
  int rows;              // of its terminal; 0 for the window
  const char* expected;  // the extension of what it must give
};

const Program kPrograms[] = {
    {"tarnface", TARNFACE_PATH, "1\r\n19200\r\n1\r\n", 25, ".screen"},
    {"tarnpeek", TARNPEEK_PATH, "1,19200,1", 50, ".screen"},
    {"tarnview", TARNVIEW_PATH, "1\r\n19200\r\n1\r\n0\r\n", 0, ".log"},
};

int commandsIn(const std::filesystem::path& recording) {
  int commands = 0;
  for (const test::RecordedLine& line : test::readRecordedSession(recording).lines)
    commands += line.toReceiver;
  return commands;
}

// Once the program has sent more commands than the recording answers, its next tick has begun:
// every recorded reply has come and been read.
bool waitForCommands(const std::filesystem::path& seen, int count,
                     std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(seen) || commandsIn(seen) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The pane's rows without trailing blanks, and without the empty rows at its foot.
std::string screenText(const std::string& pane) {
  std::string text;
  for (const std::string& row : test::rowsOf(pane)) text += test::trimmed(row) + "\n";
  while (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") text.pop_back();
  return text == "\n" ? "" : text;
}

std::string readFile(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The screen once it has settled: the expected text when it comes within the time, else the
// last capture (or, updating, the first that two captures in a row agree on).
std::string settledScreen(const test::TmuxSession& tmux, const std::string& expected) {
  std::string last = screenText(tmux.capture());
  for (int tries = 0; tries < 40; ++tries) {
    if (!test::updatingGolden() && last == expected) return last;
    std::this_thread::sleep_for(100ms);
    std::string now = screenText(tmux.capture());
    if (test::updatingGolden() && now == last && tries >= 3) return now;
    last = now;
  }
  return last;
}

// Plays the session back to its program and compares what the program gives.
void replay(const Program& program, const test::RecordedSession& session,
            const std::filesystem::path& expectedPath) {
  const std::string expected = readFile(expectedPath);

  test::TempDir dir;
  dir.write("Z.SET", program.settings);
  const auto seen = dir / "seen.rec";
  test::SimulatedReceiver sim(dir.path(),
                              {"--replay", session.path.string(), "--record", seen.string()});
  const int recorded = commandsIn(session.path);
  if (program.rows > 0) {
    test::TmuxSession tmux(dir.path(), program.path, 80, program.rows);
    ASSERT_TRUE(waitForCommands(seen, recorded + 1, 30s)) << tmux.capture();
    test::expectGolden(expectedPath, settledScreen(tmux, expected));
    tmux.sendKeys("Escape");
    EXPECT_EQ(tmux.waitForExit(3s), 0);
  } else {
    test::RunOptions options;
    options.workingDirectory = dir.path();
    options.environment = {"SDL_VIDEODRIVER=dummy"};
    test::ProgramRun run(program.path, options);
    ASSERT_TRUE(waitForCommands(seen, recorded + 1, 30s)) << run.output();
    run.type("\x1b");
    ASSERT_EQ(run.waitForExit(3s), 0);
    test::expectGolden(expectedPath, dir.read("z3801.log"));
  }
}

// The program a session was recorded with, from its first comment.
const Program* programOf(const test::RecordedSession& session) {
  const std::string name = session.description.substr(0, session.description.find(' '));
  for (const Program& p : kPrograms) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

TEST(RecordedSessions, EachGivesTheScreenOrLogBesideIt) {
  test::forEachRecordedSession(kData, [](const test::RecordedSession& session) {
    const Program* program = programOf(session);
    ASSERT_NE(program, nullptr) << "recorded with a program this test does not run: "
                                << session.description;
    replay(*program, session, test::besideSession(session, program->expected));
  });
}

}  // namespace
}  // namespace tarn
