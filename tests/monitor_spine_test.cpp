// tarnview as a user runs it, against the receiver double on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/process_stats.h"
#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/receiver_fixture.h"
#include "tests/support/temp_dir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using test::Console;
using test::cpuNs;

constexpr double kOneSecondPeriodNs = 18.0 * 65536 / 1193182 * 1e9;

std::vector<std::string> texts(const std::vector<test::ReceivedLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

// Keys typed before the report's prompt are discarded, and nothing tells from outside when the
// discarding is over, so a key is typed again until the program takes one.
std::optional<int> pressKeysUntilExit(test::ProgramRun& run) {
  for (int tries = 0; tries < 30; ++tries) {
    run.type("q");
    if (const auto status = run.waitForExit(100ms)) return status;
  }
  return std::nullopt;
}

class MonitorSpine : public test::ReceiverInFolder {
 protected:
  test::RunOptions options(Console console = Console::terminal) {
    test::RunOptions run;
    run.workingDirectory = dir.path();
    run.console = console;
    run.environment = {"SDL_VIDEODRIVER=dummy"};
    return run;
  }
};

TEST_F(MonitorSpine, StartsTicksAndEndsOnEsc) {
  dir.write("Z.SET", "1\r\n19200\r\n1\r\n0\r\n");
  dir.write("z3801.log", "an old log that must go\r\n");
  test::ProgramRun run(TARNVIEW_PATH, options());

  ASSERT_TRUE(receiver.waitForLines(6, 5s)) << receiver.received();
  const auto lines = receiver.lines();
  EXPECT_EQ(texts(lines), (std::vector<std::string>{":LED:ACT 1", "PTIM:TCOD:FORM F2", "*CLS",
                                                    ":DIAG:ROSC:EFC:ABS?", "*CLS", ":PTIM:TINT?"}));
  // The first tick comes one full period after start, the next one period later.
  const double firstGap = static_cast<double>(lines[2].atNs - lines[0].atNs);
  const double secondGap = static_cast<double>(lines[4].atNs - lines[2].atNs);
  EXPECT_NEAR(firstGap, kOneSecondPeriodNs, 50e6);
  EXPECT_NEAR(secondGap, kOneSecondPeriodNs, 20e6);
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");

  run.type("x\x1b[A");  // other keys, extended ones included, do nothing
  run.type("\x1b");
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");
}

TEST_F(MonitorSpine, IdleUsesNoMeasurableCpu) {
  dir.write("Z.SET", "1,19200,1,0");
  receiver.silence();
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(4, 3s));  // past the first tick, which draws the monitor screen
  const std::int64_t before = cpuNs(run.pid());
  ASSERT_TRUE(receiver.waitForLines(10, 5s));  // three ticks' worth of waiting
  // A loop that never waits would take all of the three seconds; three ticks take microseconds.
  EXPECT_LT(cpuNs(run.pid()) - before, 30'000'000) << "the main loop spins";
  run.type("\x1b");
  EXPECT_EQ(run.waitForExit(3s), 0);
}

TEST_F(MonitorSpine, ThreeItemsAreInputPastEndOfFileAndNothingIsSent) {
  dir.write("Z.SET", "1\r\n19200\r\n1\r\n");
  test::ProgramRun run(TARNVIEW_PATH, options());
  // The report waits for a key in the window, then is written again on the restored terminal.
  EXPECT_EQ(pressKeysUntilExit(run), 0);
  EXPECT_TRUE(
      std::regex_search(run.output(), std::regex("\r+\nInput past end of file in module tarnview "
                                                 "at address [0-9A-F]{4}:[0-9A-F]{4}\r+\n")))
      << run.output();
  EXPECT_EQ(receiver.received(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "z3801.log"));
}

TEST_F(MonitorSpine, ReportGoesToRedirectedOutputWithoutWaitingForAKey) {
  test::ProgramRun run(TARNVIEW_PATH, options(Console::nullInput));  // no Z.SET at all
  ASSERT_EQ(run.waitForExit(3s), 0);
  const std::string out = run.output();
  EXPECT_TRUE(std::regex_search(out, std::regex("\r\nFile not found in module tarnview at address "
                                                "[0-9A-F]{4}:[0-9A-F]{4}\r\n$")))
      << out;
  EXPECT_EQ(out.find("Hit any key"), std::string::npos);
}

TEST_F(MonitorSpine, RedirectedInputIsReadAByteAPollAndItsEndEndsTheProgram) {
  dir.write("Z.SET", "1,19200,1,0");
  dir.write("keys", "ab");
  test::RunOptions run_options = options(Console::redirected);
  run_options.inputFile = dir / "keys";
  test::ProgramRun run(TARNVIEW_PATH, run_options);
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(run.output().find(" in module "), std::string::npos) << run.output();
  // Ended through endProgram: the LED-off command of the ESC path is not sent.
  EXPECT_EQ(texts(receiver.lines()), (std::vector<std::string>{":LED:ACT 1", "PTIM:TCOD:FORM F2"}));
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");
}

TEST_F(MonitorSpine, TerminationSignalsEndInOrderAndRestoreTheTerminal) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    dir.write("Z.SET", "1,19200,1,0");
    const std::size_t before = receiver.lines().size();
    test::ProgramRun run(TARNVIEW_PATH, options());
    ASSERT_TRUE(receiver.waitForLines(before + 2, 3s));
    const termios found = run.terminalSettings();
    run.signal(sig);
    ASSERT_EQ(run.waitForExit(3s), 0) << sig;
    const termios left = run.terminalSettings();
    EXPECT_EQ(found.c_lflag & ICANON, 0U) << "keys are read raw while running";
    EXPECT_EQ(left.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
    EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0") << sig;
    EXPECT_EQ(run.output().find(" in module "), std::string::npos) << sig;
  }
}

TEST_F(MonitorSpine, AnUnpluggedAdapterEndsWithDeviceIoError) {
  dir.write("Z.SET", "1,19200,1,0");
  test::ProgramRun run(TARNVIEW_PATH, options(Console::nullInput));
  ASSERT_TRUE(receiver.waitForText("PTIM:TCOD:FORM F2\r", 3s));
  receiver.hangUp();
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_NE(run.output().find("\r\nDevice I/O error in module tarnview at address "),
            std::string::npos)
      << run.output();
}

TEST_F(MonitorSpine, ASecondMonitorOnTheSamePortIsRefused) {
  dir.write("Z.SET", "1,19200,1,0");
  test::ProgramRun first(TARNVIEW_PATH, options(Console::nullInput));
  ASSERT_TRUE(receiver.waitForText("PTIM:TCOD:FORM F2\r", 3s));
  test::TempDir other;
  std::filesystem::create_symlink(receiver.slavePath(), other / "COM1");
  other.write("Z.SET", "1,19200,1,0");
  test::RunOptions second_options = options(Console::nullInput);
  second_options.workingDirectory = other.path();
  test::ProgramRun second(TARNVIEW_PATH, second_options);
  ASSERT_EQ(second.waitForExit(3s), 0);
  EXPECT_NE(second.output().find("Permission denied in module tarnview"), std::string::npos);
  ASSERT_TRUE(receiver.waitForLines(4, 3s));  // the first one goes on ticking
  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(3s), 0);
}

}  // namespace
}  // namespace tarn
