// Runs one of the programs as a user would: in a working directory, on a terminal of its own
// (a pseudo-terminal), or with standard input redirected.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/non_copyable.h"

namespace tarn::test {

enum class Console {
  terminal,    // standard input and output are a terminal
  nullInput,   // standard input /dev/null, standard output a pipe, no terminal at all
  redirected,  // standard input from a file, standard output a pipe, no terminal
  pipe,        // standard input a pipe the test writes to, standard output a pipe, no terminal
};

struct RunOptions {
  std::filesystem::path workingDirectory;
  Console console = Console::terminal;
  std::filesystem::path inputFile;       // for Console::redirected
  std::vector<std::string> environment;  // NAME=value added
  std::vector<std::string> arguments;
  unsigned short rows = 25;
  unsigned short columns = 80;
};

// Options for a run in dir on console with environment added.
inline RunOptions optionsIn(const std::filesystem::path& dir, Console console,
                            std::vector<std::string> environment) {
  RunOptions run;
  run.workingDirectory = dir;
  run.console = console;
  run.environment = std::move(environment);
  return run;
}

// Options for a run in dir as a script runs a command: these arguments, standard input
// /dev/null, no terminal, and environment added.
inline RunOptions commandIn(const std::filesystem::path& dir, std::vector<std::string> arguments,
                            std::vector<std::string> environment = {}) {
  RunOptions run = optionsIn(dir, Console::nullInput, std::move(environment));
  run.arguments = std::move(arguments);
  return run;
}

class ProgramRun : NonCopyable {
 public:
  ProgramRun(const std::string& program, const RunOptions& options);
  ~ProgramRun();

  // Types on the program's terminal, or writes to its standard input pipe.
  void type(const std::string& keys);
  void signal(int number);
  // Everything the program wrote so far (terminal or pipe).
  std::string output();
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // The exit status, or nullopt when it did not end in time.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }
  // The settings of the program's terminal as they stand now, and as they were before the
  // program started (read before it could change them, so a test never races its start).
  termios terminalSettings() const;
  termios initialTerminalSettings() const { return initialSettings_; }

 private:
  void pump(int timeoutMs);

  pid_t pid_ = -1;
  int out_ = -1;  // terminal master or pipe
  termios initialSettings_{};
  int in_ = -1;  // the write end of standard input, for Console::pipe
  std::string output_;
  std::optional<int> status_;
};

}  // namespace tarn::test
