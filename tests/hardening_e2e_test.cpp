// What real installations do to the programs: a far end that stops reading, replies late or in
// bursts, a busy machine, a full disk or a size limit, closed pipes, and odd files where the
// programs expect plain ones. Each is survived or ends the program in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/receiver_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using test::Console;

class Hardening : public test::ReceiverInFolder {
 protected:
  test::RunOptions options(Console console = Console::nullInput) {
    return test::optionsIn(dir.path(), console, {"SDL_VIDEODRIVER=dummy", "TERM=xterm-256color"});
  }

  // Stops the line's output as a receiver's XOFF or a suspended bridge does: every write the
  // program makes from now on finds no room.
  int stopLine() {
    const int slave = ::open(receiver.slavePath().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    EXPECT_EQ(::tcflow(slave, TCOOFF), 0);
    return slave;
  }
};

// Replies as a Z3801A gives them, with a time code whose checksum is right.
std::optional<std::string> typicalReply(const std::string& command) {
  if (command == ":DIAG:ROSC:EFC:ABS?") return "+713392";
  if (command == ":PTIM:TINT?") return "-4.1E-009";
  if (command == ":PTIM:TCOD?") return "T2200702042004323100034";
  if (command == ":ROSC:HOLD:DUR?") return "+0.00000E+000,0";
  if (command.rfind(":PTIM:GPS", 0) == 0) return "+5";
  return std::nullopt;
}

TEST_F(Hardening, AStoppedLineDoesNotHoldAProgramThatIsToEnd) {
  struct Case {
    const char* program;
    Console console;
    int signal;
  };
  for (const Case& c : {Case{TARNFACE_PATH, Console::terminal, SIGTERM},
                        Case{TARNVIEW_PATH, Console::nullInput, SIGHUP},
                        Case{TARNPEEK_PATH, Console::terminal, SIGINT}}) {
    SCOPED_TRACE(c.program);
    dir.write("Z.SET", "1,19200,1,0");
    const int slave = stopLine();
    test::RunOptions run_options = options(c.console);
    run_options.rows = 50;
    test::ProgramRun run(c.program, run_options);
    const termios before = run.initialTerminalSettings();
    // Its first command finds no room; the program waits there, listening.
    EXPECT_FALSE(run.waitForExit(300ms).has_value()) << run.output();
    run.signal(c.signal);
    ASSERT_EQ(run.waitForExit(3s), 0) << run.output();
    EXPECT_EQ(run.output().find(" in module "), std::string::npos) << run.output();
    if (c.console == Console::terminal) {
      const termios after = run.terminalSettings();
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_iflag, before.c_iflag);
    }
    ::tcflow(slave, TCOON);
    ::close(slave);
    EXPECT_EQ(receiver.received().find(":LED:ACT 0"), std::string::npos)
        << "the last command is skipped when the line takes nothing";
  }
}

TEST_F(Hardening, EscEndsAProgramWaitingForRoomOnTheLine) {
  dir.write("Z.SET", "1,19200,1");
  const int slave = stopLine();
  test::ProgramRun run(TARNFACE_PATH, options(Console::terminal));
  EXPECT_FALSE(run.waitForExit(300ms).has_value());
  run.type("\x1b");
  EXPECT_EQ(run.waitForExit(3s), 0);
  ::tcflow(slave, TCOON);
  ::close(slave);
}

TEST_F(Hardening, RepliesAlreadyReceivedAreDecodedBeforeTheNextTick) {
  // A tick every two seconds: the one record of nine ticks needs every reply of them on time,
  // and on a machine with every core busy a second left too little room for that.
  dir.write("Z.SET", "1,19200,2,0");
  std::atomic<pid_t> program{-1};
  std::atomic<int> efcQueries{0};
  std::thread resume;
  receiver.answer([&](const std::string& command) -> std::optional<std::string> {
    // The second EFC reply reaches a program that a busy machine holds across the next tick.
    if (command == ":DIAG:ROSC:EFC:ABS?" && ++efcQueries == 2 && program > 0) {
      ::kill(program, SIGSTOP);
      resume = std::thread([&] {
        std::this_thread::sleep_for(2500ms);  // the hold itself, not a synchronisation
        ::kill(program, SIGCONT);
      });
    }
    return typicalReply(command);
  });
  test::ProgramRun run(TARNVIEW_PATH, options());
  program = run.pid();
  // Nine ticks: after the held one, the program must have caught up with its schedule. The
  // tenth tick's first line says the ninth's reply, the record's last field, was taken: ending
  // the program at the ninth's command would race that reply.
  ASSERT_TRUE(receiver.waitForLines(2 + 2 * 9 + 1, 30s)) << run.output();
  run.signal(SIGTERM);
  ASSERT_EQ(run.waitForExit(3s), 0);
  if (resume.joinable()) resume.join();
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n200702042004, +713392,-4.1E-009\r\n");
}

TEST_F(Hardening, ABurstTheKernelHeldIsTakenWhole) {
  dir.write("Z.SET", "1,19200,5,0");
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2, 3s));
  run.signal(SIGSTOP);
  receiver.send("scpi > " + std::string(1000, 'x') + "\r\nscpi > ");
  run.signal(SIGCONT);
  run.signal(SIGTERM);  // read after every byte already waiting
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(run.output().find(" in module "), std::string::npos) << run.output();
}

TEST_F(Hardening, AStatusReportInOneWriteIsShownWhole) {
  dir.write("Z.SET", "1,19200,1");
  std::string report;
  // Twenty lines of 79 characters: every one fits the screen's rows.
  for (int i = 1; i <= 20; ++i) {
    std::string line = "report line " + std::to_string(i) + " ";
    report += line + std::string(79 - line.size(), '-') + (i < 20 ? "\r\n" : "");
  }
  ASSERT_GT(report.size(), 1500U);
  receiver.answer([&](const std::string& command) -> std::optional<std::string> {
    if (command == "SYSTEM:STATUS?") return report;
    return std::nullopt;
  });
  test::TmuxSession tmux(dir.path(), TARNPEEK_PATH, 80, 50);
  ASSERT_TRUE(tmux.waitFor("report line 20 ", 10s)) << tmux.capture();
  // Row 1 is written over by the next prompt, which homes the cursor.
  EXPECT_NE(tmux.capture().find("report line 2 ---"), std::string::npos) << tmux.capture();
  tmux.sendKeys("Escape");
  ASSERT_EQ(tmux.waitForExit(3s), 0);
  EXPECT_EQ(tmux.sttyBefore(), tmux.sttyAfter());
}

TEST_F(Hardening, AFileSizeLimitLeavesTheLogAtItsLastCompleteRecord) {
  dir.write("Z.SET", "1,19200,1,0");
  receiver.answer(typicalReply);
  // Room for the header and part of the first record.
  test::RunOptions run_options = options();
  run_options.arguments = {"--fsize=40", TARNVIEW_PATH};
  test::ProgramRun run("/usr/bin/prlimit", run_options);
  ASSERT_EQ(run.waitForExit(15s), 0) << "killed by SIGXFSZ? " << run.output();
  EXPECT_NE(run.output().find("\r\nDisk full in module tarnview at address 2000:0020\r\n"),
            std::string::npos)
      << run.output();
  EXPECT_EQ(dir.read("z3801.log"), "UTC,EFC,PPS\r\n");
}

TEST_F(Hardening, AClosedStandardOutputIsNoDeath) {
  // No Z.SET: the report is written to a pipe nobody reads any more.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execl(TARNFACE_PATH, TARNFACE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Hardening, EveryStageOfStartUpAnswersTheSignals) {
  // Settings that never end; an output file that would block its opener.
  std::filesystem::create_symlink("/dev/zero", dir / "Z.SET");
  {
    test::ProgramRun run(TARNFACE_PATH, options(Console::terminal));
    EXPECT_FALSE(run.waitForExit(300ms).has_value());
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(3s), 0) << run.output();
  }
  std::filesystem::remove(dir / "Z.SET");
  dir.write("Z.SET", "1,19200,1,0");
  ASSERT_EQ(::mkfifo((dir / "tarnview.png").c_str(), 0644), 0);
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2, 3s));
  run.signal(SIGUSR1);  // a screen dump into the FIFO is refused, not waited for
  run.signal(SIGTERM);
  EXPECT_EQ(run.waitForExit(3s), 0) << run.output();
}

}  // namespace
}  // namespace tarn
