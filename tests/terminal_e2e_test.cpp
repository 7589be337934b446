// The programs against what a terminal and its user can do to them: keys that are not ESC, a paste
// of megabytes, background jobs, terminals that cannot show the screen, and terminals that draw
// glyphs wider than the C library says.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/cp437.h"
#include "common/display.h"
#include "common/platform/clock.h"
#include "common/utf8.h"
#include "tests/support/process_stats.h"
#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/receiver_fixture.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace tarn {
namespace {

using test::rowsOf;
using test::trimmed;

using namespace std::chrono_literals;

void pause(int ms) {
  ::poll(nullptr, 0, ms);
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  for (auto left = timeout.count(); left > 0; left -= 20) {
    if (std::filesystem::exists(path) && !slurp(path).empty()) return true;
    pause(20);
  }
  return false;
}

// The state letter of /proc/pid/stat: R, S, T (stopped), ... or 0 once the process is gone.
char processState(int pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

bool waitForState(int pid, char state, std::chrono::milliseconds timeout) {
  for (auto left = timeout.count(); left > 0; left -= 20) {
    if (processState(pid) == state) return true;
    pause(20);
  }
  return processState(pid) == state;
}

// Ended: a zombie its parent has not reaped yet, or gone.
bool waitForEnd(int pid, std::chrono::milliseconds timeout) {
  for (auto left = timeout.count(); left > 0; left -= 20) {
    if (processState(pid) == 'Z' || processState(pid) == 0) return true;
    pause(20);
  }
  return processState(pid) == 'Z' || processState(pid) == 0;
}

test::TmuxOptions shellOptions() {
  test::TmuxOptions options;
  options.shell = true;
  return options;
}

class Terminal : public test::ReceiverInFolder {};

// Alt+x arrives as ESC x, and over ssh the bytes of a cursor key can come tens of milliseconds
// apart; neither is the ESC key.
TEST_F(Terminal, AltKeysAndSlowlyArrivingCursorKeysDoNotEndTheProgram) {
  dir.write("Z.SET", "1,19200,1");
  for (const char* program : {TARNFACE_PATH, TARNPEEK_PATH}) {
    // Straight onto the program's own terminal: a tmux command per byte group would add its own
    // start-up time to the gaps, which on a loaded machine exceeds what one key may take.
    test::RunOptions options;
    options.workingDirectory = dir.path();
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    options.rows = 50;
    test::ProgramRun run(program, options);
    ASSERT_TRUE(run.waitForOutput("Edit Z.SET for COM Port", 3s)) << program;
    ASSERT_TRUE(receiver.waitForLines(receiver.lines().size() + 1, 5s)) << program;
    run.type("\x1bx");  // Alt+x
    run.type("\x1bq");  // Alt+q
    run.type("\x1b");
    pause(20);  // the gap inside the key, not a wait for the program
    run.type("[A");
    run.type("\x1b");
    pause(30);
    run.type("O");
    pause(30);
    run.type("P");
    // Two further ticks (about two seconds) later the keys have long been read.
    ASSERT_TRUE(receiver.waitForLines(receiver.lines().size() + 8, 10s)) << program;
    EXPECT_FALSE(run.waitForExit(0ms).has_value()) << program << " ended on a key not ESC";
    run.type("\x1b");
    EXPECT_EQ(run.waitForExit(3s), 0) << program;
  }
}

// A paste of megabytes: the program stays small, and the ESC typed after it ends the program as
// soon as the paste has been read.
TEST_F(Terminal, ABigPasteNeitherGrowsTheProgramNorHoldsUpEsc) {
  dir.write("Z.SET", "1,19200,60");
  test::TmuxSession tmux(dir.path(), TARNPEEK_PATH, 80, 50);
  ASSERT_TRUE(tmux.waitFor("Edit Z.SET for COM Port", 3s)) << tmux.capture();
  const int pid = tmux.programPid();
  ASSERT_GT(pid, 0);
  const long startKiB = test::peakRssKiB(pid);
  std::string text;
  while (text.size() < 8'000'000)
    text += "The quick brown fox jumps over the lazy dog 0123456789\n";
  tmux.paste(text);
  tmux.sendKeys("Escape");
  const std::int64_t sentNs = platform::monotonicNs();
  long peakKiB = startKiB;
  std::optional<int> status;
  for (int tries = 0; tries < 3000 && !status; ++tries) {
    const long now = test::peakRssKiB(pid);
    if (now > peakKiB) peakKiB = now;
    status = tmux.waitForExit(20ms);
  }
  ASSERT_EQ(status, 0) << "ESC was not acted on after the paste";
  std::cout << "8 MB paste read and ESC acted on in "
            << (platform::monotonicNs() - sentNs) / 1'000'000 << " ms; peak memory " << peakKiB
            << " KiB (" << startKiB << " KiB before)\n";
  EXPECT_LT(peakKiB, startKiB + 8 * 1024);
  EXPECT_EQ(tmux.sttyBefore(), tmux.sttyAfter());
}

// Every refusal says why on the restored terminal, as the too-small one does.
TEST_F(Terminal, RefusedTerminalsSayWhy) {
  dir.write("Z.SET", "1,19200,2");
  struct Case {
    const char* program;
    const char* environment;
    int rows;
    const char* module;
    const char* reason;
  };
  const Case cases[] = {
      {TARNPEEK_PATH, "-u TERM", 50, "tarnpeek", "needs TERM to name the terminal"},
      {TARNFACE_PATH, "TERM=no-such-terminal", 25, "tarnface",
       "\"no-such-terminal\" (TERM) is unknown here."},
      {TARNPEEK_PATH, "TERM=dumb", 50, "tarnpeek", "\"dumb\" (TERM) cannot place the cursor"},
      {TARNFACE_PATH, "", 300, "tarnface", "at most 255 rows; this terminal has 300"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "status");
    test::TmuxOptions options;
    options.environment = c.environment;
    test::TmuxSession tmux(dir.path(), c.program, 80, c.rows, options);
    std::optional<int> status;
    for (int tries = 0; tries < 30 && !status; ++tries) {
      tmux.sendKeys("q");
      status = tmux.waitForExit(100ms);
    }
    ASSERT_EQ(status, 0) << c.environment << " " << c.rows << "\n" << tmux.capture();
    EXPECT_TRUE(tmux.waitFor(std::string("Illegal function call in module ") + c.module, 2s))
        << tmux.capture();
    EXPECT_TRUE(tmux.waitFor(c.reason, 2s)) << c.reason << "\n" << tmux.capture(false, true);
    EXPECT_EQ(tmux.sttyBefore(), tmux.sttyAfter()) << c.environment;
  }
  EXPECT_EQ(receiver.received(), "");
}

// A window program runs as a background job, listening to its window alone, and leaves the
// terminal as it is.
TEST_F(Terminal, TheMonitorRunsAsABackgroundJob) {
  dir.write("Z.SET", "1,19200,1,0");
  for (const char* input : {"", " < /dev/null"}) {
    std::filesystem::remove(dir / "status");
    std::filesystem::remove(dir / "job.pid");
    std::filesystem::remove(dir / "stty.during");
    test::TmuxSession tmux(dir.path(), "", 80, 25, shellOptions());
    ASSERT_TRUE(tmux.waitFor("$", 3s)) << tmux.capture();
    tmux.typeLine(std::string("SDL_VIDEODRIVER=dummy '") + TARNVIEW_PATH + "'" + input +
                  " & echo $! > job.pid");
    ASSERT_TRUE(waitForFile(dir / "job.pid", 3s)) << tmux.capture();
    const int pid = std::stoi(slurp(dir / "job.pid"));
    const std::size_t before = receiver.lines().size();
    // The LED, the time-code format and a tick's queries: it runs, it is not stopped.
    ASSERT_TRUE(receiver.waitForLines(before + 4, 5s))
        << input << " state " << processState(pid) << "\n"
        << tmux.capture();
    EXPECT_NE(processState(pid), 'T');
    tmux.typeLine("stty -g > stty.during");
    ASSERT_TRUE(waitForFile(dir / "stty.during", 3s));
    EXPECT_EQ(slurp(dir / "stty.during"), tmux.sttyBefore()) << "the job changed the terminal";
    tmux.typeLine("kill %1; wait %1; echo $? > status");
    EXPECT_EQ(tmux.waitForExit(5s), 0) << input;
  }
}

// A text program cannot show its screen from the background: it waits, stopped, without having
// touched the terminal, until it is brought forward; kill ends it in order meanwhile.
TEST_F(Terminal, ATextProgramInTheBackgroundWaitsToBeBroughtForward) {
  dir.write("Z.SET", "1,19200,5");
  test::TmuxSession tmux(dir.path(), "", 80, 50, shellOptions());
  ASSERT_TRUE(tmux.waitFor("$", 3s)) << tmux.capture();
  for (const char* input : {"", " < /dev/null"}) {
    std::filesystem::remove(dir / "status");
    std::filesystem::remove(dir / "job.pid");
    std::filesystem::remove(dir / "stty.during");
    tmux.typeLine(std::string("'") + TARNPEEK_PATH + "'" + input + " & echo $! > job.pid");
    ASSERT_TRUE(waitForFile(dir / "job.pid", 3s)) << tmux.capture();
    const int pid = std::stoi(slurp(dir / "job.pid"));
    ASSERT_TRUE(waitForState(pid, 'T', 3s)) << input << " state " << processState(pid);
    tmux.typeLine("stty -g > stty.during");
    ASSERT_TRUE(waitForFile(dir / "stty.during", 3s));
    EXPECT_EQ(slurp(dir / "stty.during"), tmux.sttyBefore()) << "the job changed the terminal";
    // kill sends SIGTERM, then SIGCONT to the stopped job. The program has ended once it is a
    // zombie: an interactive bash may leave a job that a kill ended unreaped, and still listed
    // as stopped, until it next waits for a child of its own, so it is given one first.
    tmux.typeLine("kill %1");
    EXPECT_TRUE(waitForEnd(pid, 5s)) << input << " was not ended by kill";
    tmux.typeLine("/bin/true; wait " + std::to_string(pid) + "; echo $? > status");
    EXPECT_EQ(tmux.waitForExit(5s), 0) << input;
  }
  // Brought forward, it takes the terminal and works as if started there.
  std::filesystem::remove(dir / "status");
  tmux.typeLine(std::string("'") + TARNPEEK_PATH + "' &");
  tmux.typeLine("fg; echo $? > status; stty -g > stty.after");
  ASSERT_TRUE(tmux.waitFor("Tarnwick Status monitor for older computers", 5s)) << tmux.capture();
  tmux.sendKeys("Escape");
  EXPECT_EQ(tmux.waitForExit(3s), 0);
  ASSERT_TRUE(waitForFile(dir / "stty.after", 3s));
  EXPECT_EQ(tmux.sttyBefore(), tmux.sttyAfter());
}

// The codes every screen cell can hold, laid out in rows by line feeds after a form feed clears
// the screen; the bytes the screen acts on instead of showing are left out.
std::vector<std::vector<unsigned char>> everyShownCode() {
  std::vector<std::vector<unsigned char>> rows(1);
  for (int code = 0; code < 256; ++code) {
    if (code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31)) continue;
    if (rows.back().size() == 40) rows.emplace_back();
    rows.back().push_back(static_cast<unsigned char>(code));
  }
  return rows;
}

// A locale in which every non-ASCII glyph of code page 437 is two columns wide, for a tmux server
// that draws them as some terminals draw East Asian ambiguous characters. tmux asks for
// en_US.UTF-8 before anything else, so that is the name it is given.
std::string wideLocale(const std::filesystem::path& dir) {
  std::string widths;
  for (const char32_t c : kCp437) {
    if (c < 0x80) continue;
    char line[32];
    std::snprintf(line, sizeof line, "<U%04X>\t2\n", static_cast<unsigned>(c));
    widths += line;
  }
  std::ofstream(dir / "widths") << widths;
  const std::string command = "zcat /usr/share/i18n/charmaps/UTF-8.gz | sed '/^END WIDTH/e cat " +
                              (dir / "widths").string() + "' > '" + (dir / "charmap").string() +
                              "' && localedef -c -i C -f '" + (dir / "charmap").string() + "' '" +
                              (dir / "en_US.UTF-8").string() + "' > /dev/null 2>&1";
  [[maybe_unused]] const int ignored = std::system(command.c_str());
  return std::filesystem::exists(dir / "en_US.UTF-8" / "LC_CTYPE") ? "en_US.UTF-8" : "";
}

TEST_F(Terminal, EveryCodeShowsAtItsPlaceWhateverWidthTheTerminalDrawsIt) {
  const auto rows = everyShownCode();
  std::string bytes = "\x0c";
  for (const auto& row : rows) {
    bytes.append(row.begin(), row.end());
    bytes += '\n';
  }
  const std::string locale = wideLocale(dir.path());
  ASSERT_FALSE(locale.empty()) << "localedef could not build the test locale";
  for (const bool wide : {false, true}) {
    std::filesystem::remove(dir / "status");
    test::TmuxOptions options;
    if (wide) options.serverEnvironment = "LOCPATH='" + dir.path().string() + "' LC_ALL=" + locale;
    dir.write("codes.bin", bytes + "end of codes");
    test::TmuxSession tmux(dir.path(), SHOW_CODES_PATH, 80, 50, options);
    ASSERT_TRUE(tmux.waitFor("end of codes", 3s)) << tmux.capture();
    const auto pane = rowsOf(tmux.capture());
    ASSERT_GE(pane.size(), rows.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string expected;
      for (const unsigned char code : rows[r]) expected += utf8(kCp437[code]);
      if (!wide) {
        EXPECT_EQ(trimmed(pane[r]), trimmed(expected)) << "row " << r + 1;
        continue;
      }
      // Drawn two columns wide, a glyph covers the cell to its right, which is then written
      // again: the glyph goes (tmux blanks a wide character whose right half is written over)
      // but nothing moves. Every character shown stands at its own column, the ASCII intact.
      std::vector<std::string> shown;  // by column; a wide character's right half is empty
      const std::string& line = pane[r];
      for (std::size_t i = 0; i < line.size();) {
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        shown.push_back(line.substr(i, length));
        if (lead >= 0x80) shown.emplace_back();
        i += length;
      }
      for (std::size_t column = 0; column < rows[r].size(); ++column) {
        const char32_t glyph = kCp437[rows[r][column]];
        const std::string got = column < shown.size() ? shown[column] : " ";
        if (glyph < 0x80) {
          EXPECT_EQ(got, utf8(glyph)) << "row " << r + 1 << " column " << column + 1;
        } else {
          EXPECT_TRUE(got == utf8(glyph) || got == " ")
              << "row " << r + 1 << " column " << column + 1 << ": " << got;
        }
      }
    }
    EXPECT_EQ(trimmed(pane[rows.size()]), "end of codes");
    tmux.sendKeys("Escape");
    EXPECT_EQ(tmux.waitForExit(3s), 0);
  }
}

}  // namespace
}  // namespace tarn
