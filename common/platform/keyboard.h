// The keyboard poll: keys typed on a terminal, keys from a window, or the bytes of redirected
// standard input.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "common/key_decoder.h"
#include "common/non_copyable.h"
#include "common/platform/console.h"
#include "common/tick_timer.h"

namespace tarn {

class Keyboard : NonCopyable {
 public:
  explicit Keyboard(MonotonicClock clock) : clock_(std::move(clock)) {}
  ~Keyboard() { close(); }

  // Classifies standard input; the terminal is used for keys only when useTerminal is set (the
  // window brings its own keys).
  void open(bool useTerminal);
  void close();

  // Never waits. ESC also stands for a terminal that has gone (nobody is left to press it).
  // When redirected input is exhausted the program ends here through endProgram.
  std::string readKey();

  // Keys from a window.
  void pushKey(std::string key) { windowKeys_.push_back(std::move(key)); }

  // Descriptors and deadlines the main loop waits on.
  // A background terminal is not waited on: its keys are another job's.
  int inputFd() const {
    return input_.kind == platform::InputKind::none ||
                   input_.kind == platform::InputKind::background
               ? -1
               : input_.fd;
  }
  // Something can be had without waiting.
  bool ready() const;
  std::optional<std::int64_t> deadlineNs() const { return decoder_.deadlineNs(); }

  // Drops every key typed or queued so far.
  void discardKeys();

 private:
  MonotonicClock clock_;
  platform::ConsoleInput input_;
  KeyDecoder decoder_;
  std::deque<std::string> windowKeys_;
  bool terminating_ = false;
};

}  // namespace tarn
