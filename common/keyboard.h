// The keyboard poll: keys typed on a terminal, keys from a window, or the bytes of redirected
// standard input.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/platform/console.h"
#include "common/tick_timer.h"

namespace tarn {

inline constexpr char kEsc = 27;

// Turns terminal bytes into keys: a character code as one character, a function or cursor key as
// 0 and its PC extended code. A lone ESC is told from the start of an escape sequence by the
// time that passes without a further byte.
class KeyDecoder {
 public:
  static constexpr std::int64_t kEscapeDelayNs = 25'000'000;

  void feed(unsigned char byte, std::int64_t nowNs);
  // The oldest complete key, or the empty text.
  std::string take(std::int64_t nowNs);
  // When a held ESC (or a cut-off sequence) stops waiting for more bytes.
  std::optional<std::int64_t> deadlineNs() const;
  bool holdsKey() const { return !keys_.empty(); }

 private:
  void finishSequence();
  void flushHeld();

  std::string held_;
  std::int64_t heldSinceNs_ = 0;
  std::deque<std::string> keys_;
};

class Keyboard {
 public:
  explicit Keyboard(MonotonicClock clock) : clock_(std::move(clock)) {}
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  ~Keyboard() { close(); }

  // Classifies standard input; the terminal is used for keys only when useTerminal is set (the
  // window brings its own keys).
  void open(bool useTerminal);
  void close();

  // Never waits. ESC also stands for a termination signal, which ends a program the same way.
  // When redirected input is exhausted the program ends here through endProgram.
  std::string readKey();

  // Keys from a window.
  void pushKey(std::string key) { windowKeys_.push_back(std::move(key)); }

  // Descriptors and deadlines the main loop waits on.
  int inputFd() const { return input_.kind == platform::InputKind::none ? -1 : input_.fd; }
  int signalFd() const { return signalFd_; }
  // Something can be had without waiting.
  bool ready() const;
  std::optional<std::int64_t> deadlineNs() const { return decoder_.deadlineNs(); }

  // True once after a screen dump was asked for (SIGUSR1).
  bool takeScreenDumpRequest();
  // Drops every key typed or queued so far.
  void discardKeys();

 private:
  MonotonicClock clock_;
  platform::ConsoleInput input_;
  KeyDecoder decoder_;
  std::deque<std::string> windowKeys_;
  int signalFd_ = -1;
  bool terminating_ = false;
  bool screenDump_ = false;
};

}  // namespace tarn
