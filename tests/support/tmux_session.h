// A program on a real terminal: a tmux session of its own, with the captured pane to look at.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "common/non_copyable.h"

namespace tarn::test {

struct TmuxOptions {
  // Arguments of env(1) put before the program: "TERM=dumb", "-u TERM".
  std::string environment;
  // The pane runs an interactive shell with job control instead of the program; the test types
  // the command lines (typeLine) and writes the status file itself.
  bool shell = false;
  // Assignments for the tmux server alone; its locale decides how wide it draws each character.
  std::string serverEnvironment;
};

class TmuxSession : NonCopyable {
 public:
  // Runs program in dir on a columns x rows terminal, with ESC told apart quickly.
  TmuxSession(const std::filesystem::path& dir, const std::string& program, int columns, int rows,
              const TmuxOptions& options = {});
  ~TmuxSession();

  // The pane as text, one line a row; with colours, SGR sequences included; with history, the
  // lines scrolled off the top too.
  std::string capture(bool colours = false, bool history = false) const;
  // Waits until the pane (or what scrolled off it) shows text.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout,
               bool colours = false) const;
  // tmux key names, such as "Escape", "F1", "q", "M-x".
  void sendKeys(const std::string& keys) const;
  // Types a command line into the shell of a shell session, and Enter.
  void typeLine(const std::string& line) const;
  // Pastes text into the pane as a terminal pastes it (line feeds become carriage returns).
  void paste(const std::string& text) const;
  // The program's process, once it runs (the child of the pane's shell), or -1.
  int programPid() const;
  // The program's exit status once it has ended.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) const;
  // The terminal's settings (stty -g) before the program ran and after it ended.
  std::string sttyBefore() const;
  std::string sttyAfter() const;

 private:
  std::string tmux(const std::string& arguments) const;

  std::filesystem::path dir_;
  std::string socket_;
};

}  // namespace tarn::test
