// --help and --version of tarnview, tarnface and tarnpeek, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/licence.h"
#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/temp_dir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

std::string usageLine(std::string_view program) {
  return "Usage: " + std::string(program) + " [--help | --version]\n";
}
std::string versionLine(std::string_view program) {
  return std::string(program) + " (Tarnwick) " TARNWICK_VERSION "\n";
}

struct InfoCase {
  const char* program;
  std::vector<std::string> arguments;
  std::string firstLine;
};

std::vector<std::string> entriesOf(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// In a folder where the program would otherwise start for real (settings, a receiver on COM1, a
// window driver that needs no display), the answer comes at once and nothing else happens: no
// window, no log, not a byte to the receiver.
TEST(InfoOptions, AnswerAndEndWithoutTouchingReceiverOrFiles) {
  const std::vector<InfoCase> cases{
      {TARNVIEW_PATH, {"--help"}, usageLine("tarnview")},
      {TARNFACE_PATH, {"--help"}, usageLine("tarnface")},
      {TARNPEEK_PATH, {"--help"}, usageLine("tarnpeek")},
      {TARNVIEW_PATH, {"--version"}, versionLine("tarnview")},
      {TARNFACE_PATH, {"--version"}, versionLine("tarnface")},
      {TARNPEEK_PATH, {"--version"}, versionLine("tarnpeek")},
      // The first of the two is answered; what stands around them is ignored.
      {TARNVIEW_PATH, {"--version", "--help"}, versionLine("tarnview")},
      {TARNPEEK_PATH, {"stray", "--help", "--version"}, usageLine("tarnpeek")},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments.front());
    test::TempDir dir;
    dir.write("Z.SET", "1\r\n19200\r\n1\r\n0\r\n");
    test::ReceiverDouble receiver(dir.path());
    const std::vector<std::string> before = entriesOf(dir.path());
    test::ProgramRun run(c.program,
                         test::commandIn(dir.path(), c.arguments, {"SDL_VIDEODRIVER=dummy"}));
    ASSERT_EQ(run.waitForExit(5s), 0) << run.output();
    const std::string output = run.output();
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), c.firstLine) << output;
    // The version line is followed by the licence every program gives, and nothing else.
    if (c.firstLine.find("Usage: ") != 0) {
      EXPECT_EQ(output, c.firstLine + std::string(kLicence));
    }
    EXPECT_EQ(receiver.received(), "");
    EXPECT_EQ(entriesOf(dir.path()), before);
  }
}

TEST(InfoOptions, HelpNamesTheManualPageAndEveryOption) {
  test::TempDir dir;
  test::ProgramRun run(TARNFACE_PATH, test::commandIn(dir.path(), {"--help"}));
  ASSERT_EQ(run.waitForExit(5s), 0);
  const std::string output = run.output();
  for (const char* text : {"--help", "--version", "Z.SET", "COM1 is the entry COM1", "tarnface(1)"})
    EXPECT_NE(output.find(text), std::string::npos) << text << " in\n" << output;
}

// Every other argument, option-like or not, leaves the program doing what it did with none:
// here, without Z.SET, the same report and the same exit status.
TEST(InfoOptions, OtherArgumentsAreIgnored) {
  for (const char* program : {TARNVIEW_PATH, TARNFACE_PATH, TARNPEEK_PATH}) {
    SCOPED_TRACE(program);
    std::vector<std::string> outputs;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-h", "--bogus", "-V", "x"}}) {
      test::TempDir dir;
      test::ProgramRun run(program,
                           test::commandIn(dir.path(), arguments, {"SDL_VIDEODRIVER=dummy"}));
      ASSERT_EQ(run.waitForExit(5s), 0) << run.output();
      outputs.push_back(run.output());
    }
    EXPECT_NE(outputs[0].find(" in module "), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[1], outputs[0]);
  }
}

// A help text that cannot be written is a failure the caller sees, not a silent success.
TEST(InfoOptions, UnwritableOutputFailsWithTheReason) {
  test::TempDir dir;
  for (const char* program : {TARNVIEW_PATH, TARNFACE_PATH, TARNPEEK_PATH}) {
    SCOPED_TRACE(program);
    const std::filesystem::path errors = dir / "errors";
    const std::string command =
        std::string(program) + " --version > /dev/full 2> '" + errors.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string name = std::filesystem::path(program).filename().string();
    EXPECT_EQ(dir.read("errors"), name + ": write error: No space left on device\n");
  }
}

}  // namespace
}  // namespace tarn
