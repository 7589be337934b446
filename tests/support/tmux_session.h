// A program on a real terminal: a tmux session of its own, with the captured pane to look at.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tarn::test {

class TmuxSession {
 public:
  // Runs program in dir on a columns x rows terminal, with ESC told apart quickly.
  TmuxSession(const std::filesystem::path& dir, const std::string& program, int columns, int rows);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane as text, one line a row; with colours, SGR sequences included; with history, the
  // lines scrolled off the top too.
  std::string capture(bool colours = false, bool history = false) const;
  // Waits until the pane (or what scrolled off it) shows text.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout,
               bool colours = false) const;
  // tmux key names, such as "Escape", "F1", "q".
  void sendKeys(const std::string& keys) const;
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
