// The main loops' one blocking point, and the waits outside the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/key_codes.h"
#include "common/non_copyable.h"
#include "common/platform/event_loop.h"
#include "common/platform/keyboard.h"
#include "common/platform/program_signals.h"
#include "common/platform/receiver_link.h"
#include "common/tick_timer.h"

namespace tarn::platform {

// What the user can say to a program: keys, and the termination signals, which stand for ESC.
struct UserInput {
  Keyboard& keyboard;
  ProgramSignals& signals;

  // Never waits: the next key, ESC once a termination signal has come, or the empty text.
  std::string nextKey() { return signals.terminating() ? escKey() : keyboard.readKey(); }
  // A key can be had without waiting.
  bool ready() { return keyboard.ready() || signals.terminating(); }
};

// The shell's waits on the event loop. Each wait says what it listens for; the loop's handlers
// only wake it, and what came is taken by the caller's next pass, so that bytes, keys and ticks
// are handled between the loop's steps as ever, never inside one.
class ShellWait : NonCopyable {
  EventLoop& loop_;  // first: the deadlines below are the loop's

 public:
  explicit ShellWait(EventLoop& loop) : loop_(loop) {}
  ~ShellWait() { listen({}); }

  // From now on the loop listens to exactly these: input (or a hang-up) on readable, room on
  // writableFd; negative descriptors are left out.
  void listen(std::initializer_list<int> readable, int writableFd = -1);
  // One step of the loop: returns when something listened for has come or a deadline is due.
  void block() { loop_.runOnce(); }

  // The moments a wait ends at, each cleared by the waits that do not want it.
  Deadline tick{loop_, {}};   // the next tick
  Deadline key{loop_, {}};    // a held ESC becomes a key
  Deadline frame{loop_, {}};  // a frame held back for pacing

 private:
  std::vector<std::pair<int, short>> listening_;
  std::vector<std::pair<int, short>> wanted_;  // kept, so that a wait allocates nothing
};

// Returns at once when a byte or a key is waiting; otherwise blocks until a byte arrives, a key or
// a termination signal comes, a held ESC times out, or the next tick is due.
// extraFd (a window's events) and extraDeadlineNs (a deferred frame) join the wait when given.
void waitForActivity(ShellWait& wait, ReceiverLink& link, UserInput& input, const TickTimer& timer,
                     int extraFd = -1, std::optional<std::int64_t> extraDeadlineNs = std::nullopt);

// Reads every key waiting and ends the program through endProgram when one is ESC (or a
// termination signal came). For long steps outside the main loop.
void endOnEscape(UserInput& input);

// While the port takes no more bytes: blocks until it can take some, or ends the program through
// endProgram on ESC or a termination signal (a far end that stops reading must not hold the
// program). takeWindowKeys and windowFd as for awaitNewKey.
void awaitRoomOrEnd(ShellWait& wait, UserInput& input, int portFd,
                    const std::function<void()>& takeWindowKeys = {}, int windowFd = -1);

// For the fatal error report on an interactive console: after a short pause, throws away every key
// typed so far and waits for one new key (or a termination signal). takeWindowKeys, when set,
// moves a window's pending keys into the keyboard and shows the window; windowFd wakes the wait.
void awaitNewKey(ShellWait& wait, UserInput& input,
                 const std::function<void()>& takeWindowKeys = {}, int windowFd = -1);

}  // namespace tarn::platform
