// Faults from outside: a bad line, a full or refused log, a killed program, odd standard input,
// and settings users get wrong. Each ends cleanly or is survived.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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

// AddressSanitizer's shadow memory makes every process larger.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
using test::cpuNs;
using test::peakRssKiB;

// Every line ends CR LF and holds no other line end; the first is the header.
void expectWellFormedLog(const std::string& log) {
  ASSERT_EQ(log.rfind("UTC,EFC,PPS\r\n", 0), 0U) << log;
  std::size_t start = 0;
  for (std::size_t end = log.find("\r\n"); end != std::string::npos;
       end = log.find("\r\n", start)) {
    const std::string line = log.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    start = end + 2;
  }
}

class Faults : public test::ReceiverInFolder {
 protected:
  test::RunOptions options(Console console = Console::nullInput) {
    return test::optionsIn(dir.path(), console, {"SDL_VIDEODRIVER=dummy"});
  }
};

TEST_F(Faults, JunkCutRepliesAndHugeNumbersAreSurvived) {
  dir.write("Z.SET", "1,19200,1,0");
  int reply = 0;
  receiver.answer([&](const std::string& command) -> std::optional<std::string> {
    if (command == "*CLS" || command.rfind(":LED", 0) == 0 ||
        command.rfind("PTIM:TCOD:FORM", 0) == 0)
      return std::nullopt;
    const char* replies[] = {"9E+99",  "\x01\x02j\xffnk\xfe", "-1E+300",
                             "+0.000", "T2\x80\x81\x82",      "+999999999999"};
    return std::string(replies[reply++ % 6]);
  });
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2, 3s));
  receiver.send("\xf0\xf1 cut off mid-li");
  ASSERT_TRUE(receiver.waitForLines(2 + 2 * 7, 12s)) << run.output();  // it goes on ticking
  EXPECT_FALSE(run.waitForExit(10ms).has_value());
  EXPECT_LT(peakRssKiB(run.pid()), 200 * 1024);
  run.signal(SIGTERM);
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
  expectWellFormedLog(dir.read("z3801.log"));
}

// At the line's own pace, as a receiver would send it: 52 seconds.
TEST_F(Faults, AHundredThousandCharacterLineWithoutCarriageReturnIsSurvived) {
  dir.write("Z.SET", "1,19200,5,0");
  receiver.answer([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2, 3s));
  const long before = peakRssKiB(run.pid());
  receiver.sendAtLineRate(std::string(100'000, 'z') + "\r\nscpi > +713392\r\n");
  ASSERT_FALSE(run.waitForExit(500ms).has_value()) << run.output();
  EXPECT_LT(peakRssKiB(run.pid()), before + 1024) << "memory stays flat";
  run.signal(SIGTERM);
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
  expectWellFormedLog(dir.read("z3801.log"));
}

TEST_F(Faults, LogFilesThatCannotBeWritten) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string message;
  };
  const std::vector<Case> cases{
      {"a link to /dev/full",
       [&] { std::filesystem::create_symlink("/dev/full", dir / "z3801.log"); }, "Disk full"},
      {"a directory", [&] { std::filesystem::create_directory(dir / "z3801.log"); },
       "Path/File access error"},
      {"a FIFO nobody reads", [&] { ::mkfifo((dir / "z3801.log").c_str(), 0644); },
       "Path/File access error"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir / "z3801.log");
    dir.write("Z.SET", "1,19200,1,0");
    c.prepare();
    test::ProgramRun run(TARNVIEW_PATH, options());
    ASSERT_EQ(run.waitForExit(3s), 0) << c.name;
    EXPECT_NE(run.output().find("\r\n" + c.message + " in module tarnview at address "),
              std::string::npos)
        << c.name << ": " << run.output();
  }
  if (::geteuid() != 0) {  // root writes whatever the permissions say
    std::filesystem::remove_all(dir / "z3801.log");
    dir.write("z3801.log", "kept\r\n");
    std::filesystem::permissions(dir / "z3801.log", std::filesystem::perms::owner_read);
    test::ProgramRun run(TARNVIEW_PATH, options());
    ASSERT_EQ(run.waitForExit(3s), 0);
    EXPECT_NE(run.output().find("Path/File access error in module tarnview"), std::string::npos);
    EXPECT_EQ(dir.read("z3801.log"), "kept\r\n");
  }
}

TEST_F(Faults, AKilledMonitorLeavesOnlyCompleteRecords) {
  dir.write("Z.SET", "1,19200,1,0");
  receiver.answer([](const std::string& command) -> std::optional<std::string> {
    if (command == ":DIAG:ROSC:EFC:ABS?") return "+713392";
    if (command == ":PTIM:TINT?") return "-4.1E-009";
    if (command == ":PTIM:TCOD?") return "T2200702042004323100034";
    if (command.rfind(":PTIM", 0) == 0 || command.rfind(":ROSC", 0) == 0) return "+5";
    return std::nullopt;
  });
  test::ProgramRun run(TARNVIEW_PATH, options());
  ASSERT_TRUE(receiver.waitForLines(2 + 2 * 9, 14s));  // the ninth tick: a record is complete
  run.signal(SIGKILL);
  run.waitForExit(3s);
  const std::string log = dir.read("z3801.log");
  EXPECT_EQ(log.substr(0, 48), "UTC,EFC,PPS\r\n200702042004, +713392,-4.1E-009\r\n") << log;
}

TEST_F(Faults, StandardInputThatIsAnOpenPipeDoesNotSpinAndCarriesEsc) {
  dir.write("Z.SET", "1,19200,1,0");
  receiver.silence();
  test::ProgramRun run(TARNVIEW_PATH, options(Console::pipe));
  ASSERT_TRUE(receiver.waitForLines(4, 3s));
  const std::int64_t before = cpuNs(run.pid());
  ASSERT_TRUE(receiver.waitForLines(8, 4s));
  EXPECT_LT(cpuNs(run.pid()) - before, 30'000'000) << "the main loop spins on its standard input";
  run.type("x\x1b");
  ASSERT_EQ(run.waitForExit(3s), 0);
  EXPECT_EQ(receiver.lines().back().text, ":LED:ACT 0");
}

TEST_F(Faults, SettingsUsersGetWrongHaveTheirMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"0,19200,1,0", "Bad file name"},
      {"3,19200,1,0", "Bad file name"},
      {"1 ,19200,1,0", "Bad file name"},
      {"1,19201,1,0", "Bad file name"},
      {"1,fast,1,0", "Bad file name"},
      {"1,19200,0.4,0", "Illegal function call"},
      {"1,19200,86400.6,0", "Illegal function call"},
      {"1,19200,3E9,0", "Overflow"},
      {"1,19200,1", "Input past end of file"},
  };
  for (const auto& [file, message] : cases) {
    dir.write("Z.SET", file);
    test::ProgramRun run(TARNVIEW_PATH, options());
    ASSERT_EQ(run.waitForExit(3s), 0) << file;
    EXPECT_NE(run.output().find("\r\n" + message + " in module tarnview at address "),
              std::string::npos)
        << file << ": " << run.output();
  }
  std::filesystem::remove(dir / "Z.SET");
  std::filesystem::create_directory(dir / "Z.SET");
  test::ProgramRun directory(TARNVIEW_PATH, options());
  ASSERT_EQ(directory.waitForExit(3s), 0);
  EXPECT_NE(directory.output().find("Path/File access error"), std::string::npos);
  EXPECT_EQ(receiver.received(), "");  // the link is opened only after the settings are read
}

TEST_F(Faults, AHundredMegabyteSettingsFileIsReadOnlyAsFarAsNeeded) {
  {
    std::ofstream out(dir / "Z.SET", std::ios::binary);
    out << "1,19200,1\r\n";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) out << block;
  }
  test::RunOptions run_options = options(Console::terminal);
  run_options.environment.push_back("TERM=xterm-256color");
  test::ProgramRun run(TARNFACE_PATH, run_options);  // a text program: 8 MiB is its goal
  ASSERT_TRUE(receiver.waitForLines(1, 3s));
  EXPECT_LT(peakRssKiB(run.pid()), kSanitized ? 64 * 1024 : 8 * 1024);
  run.type("\x1b");
  EXPECT_EQ(run.waitForExit(3s), 0);
}

}  // namespace
}  // namespace tarn
