// tarnview in a real X window (Xvfb): scaled by a whole factor, and ended by ESC typed into it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/temp_dir.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

// An X server of the test's own; -displayfd says its number once it accepts connections. What the
// server says goes to log, for a test that fails.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::filesystem::path& log) : log_(log) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    // The number and its line end come in two writes; the server dies when the second finds the
    // pipe closed, so the line is read whole.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{ready[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) break;
      std::array<char, 16> chunk{};
      const ssize_t n = ::read(ready[0], chunk.data(), chunk.size());
      if (n <= 0) break;
      line.append(chunk.data(), static_cast<std::size_t>(n));
    }
    if (line.find('\n') != std::string::npos) display_ = ":" + line.substr(0, line.find('\n'));
    ::close(ready[0]);
  }
  ~VirtualDisplay() { end(); }
  // The X server goes, as when the desktop session ends or the server crashes.
  void end() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& name() const { return display_; }
  std::string log() const {
    std::ifstream in(log_);
    return "Xvfb said:\n" + std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string display_;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> chunk{};
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
    out.append(chunk.data(), n);
  ::pclose(pipe);
  return out;
}

// tarnview's run in dir, in a real X window on display.
test::RunOptions onDisplay(const test::TempDir& dir, const VirtualDisplay& display,
                           test::Console console) {
  return test::optionsIn(
      dir.path(), console,
      {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software"});
}

// An X server of the test's own and the receiver double on COM1, ready for tarnview to start.
class Window : public testing::Test {
 protected:
  void SetUp() override {
    if (::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0) {
      GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup.sh installs them)";
    }
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start. " << display.log();
    dir.write("Z.SET", "1,19200,1,0");
  }

  test::TempDir dir;
  VirtualDisplay display{dir / "xvfb.log"};
  test::ReceiverDouble receiver{dir.path()};
};

TEST_F(Window, IsScaledByAWholeFactorAndTakesKeys) {
  test::ProgramRun monitor(TARNVIEW_PATH, onDisplay(dir, display, test::Console::nullInput));
  ASSERT_TRUE(receiver.waitForLines(2, 5s)) << monitor.output() << display.log();
  const std::string x = "DISPLAY=" + display.name() + " xdotool ";
  const std::string window = run(x + "search --sync --name '^tarnview$' | head -n 1");
  ASSERT_FALSE(window.empty());
  const std::string id = window.substr(0, window.find('\n'));
  // 1024 rows leave room for twice 480 but not three times: 1280 x 960.
  EXPECT_NE(run(x + "getwindowgeometry " + id).find("Geometry: 1280x960"), std::string::npos);

  run(x + "mousemove --window " + id + " 20 20 key F1 Up q");
  EXPECT_FALSE(monitor.waitForExit(300ms).has_value()) << "only ESC ends the monitor";
  run(x + "key Escape");
  ASSERT_EQ(monitor.waitForExit(3s), 0) << monitor.output();
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
}

TEST_F(Window, ALostXServerEndsTheMonitorInOrder) {
  test::ProgramRun monitor(TARNVIEW_PATH, onDisplay(dir, display, test::Console::terminal));
  const termios before = monitor.initialTerminalSettings();
  ASSERT_TRUE(receiver.waitForLines(2, 5s)) << monitor.output();
  ASSERT_FALSE(
      run("DISPLAY=" + display.name() + " xdotool search --sync --name '^tarnview$'").empty());
  display.end();
  ASSERT_TRUE(monitor.waitForOutput("Hit any key to return to system", 5s)) << monitor.output();
  // Keys typed while the report is being shown are thrown away; a later one ends the program.
  std::optional<int> status;
  for (int tries = 0; tries < 30 && !status; ++tries) {
    monitor.type("x");
    status = monitor.waitForExit(100ms);
  }
  ASSERT_EQ(status, 0) << monitor.output();
  const std::string out = monitor.output();
  EXPECT_NE(out.find("Device I/O error in module tarnview at address 1000:0078"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("X connection"), std::string::npos) << out;
  const termios after = monitor.terminalSettings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
}  // namespace tarn
