#include "common/platform/waiting.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "common/program_end.h"

namespace tarn::platform {

void ShellWait::listen(std::initializer_list<int> readable, int writableFd) {
  std::vector<std::pair<int, short>>& wanted = wanted_;
  wanted.clear();
  const auto want = [&wanted](int fd, short events) {
    if (fd < 0) return;
    const auto same = std::find_if(wanted.begin(), wanted.end(),
                                   [fd](const std::pair<int, short>& w) { return w.first == fd; });
    if (same == wanted.end()) {
      wanted.emplace_back(fd, events);
    } else {
      same->second = static_cast<short>(same->second | events);
    }
  };
  for (const int fd : readable) want(fd, POLLIN);
  want(writableFd, POLLOUT);
  for (const auto& [fd, events] : listening_) {
    const bool kept =
        std::any_of(wanted.begin(), wanted.end(),
                    [fd = fd](const std::pair<int, short>& w) { return w.first == fd; });
    if (!kept) loop_.removeFd(fd);
  }
  for (const auto& entry : wanted) {
    if (std::find(listening_.begin(), listening_.end(), entry) != listening_.end()) continue;
    // No handler: what came is the next pass's to take.
    loop_.addFd(entry.first, entry.second, {});
  }
  listening_.swap(wanted);
}

void waitForActivity(ShellWait& wait, ReceiverLink& link, UserInput& input, const TickTimer& timer,
                     int extraFd, std::optional<std::int64_t> extraDeadlineNs) {
  if (link.bytesWaiting() > 0 || input.ready()) return;
  wait.listen({link.fd(), input.keyboard.inputFd(), input.signals.fd(), extraFd});
  wait.tick.set(timer.counting() ? std::optional(timer.nextExpiryNs()) : std::nullopt);
  wait.key.set(input.keyboard.deadlineNs());
  wait.frame.set(extraDeadlineNs);
  wait.block();
}

void endOnEscape(UserInput& input) {
  // Keys typed meanwhile are read as the main loop would have read them; only ESC does anything.
  for (std::string key = input.nextKey(); !key.empty(); key = input.nextKey()) {
    if (key == escKey()) endProgram();
  }
}

void awaitRoomOrEnd(ShellWait& wait, UserInput& input, int portFd,
                    const std::function<void()>& takeWindowKeys, int windowFd) {
  // Ticks wait for the step that sent the line to end; frames for the next present.
  wait.tick.clear();
  wait.frame.clear();
  for (;;) {
    if (takeWindowKeys) takeWindowKeys();
    endOnEscape(input);
    if (input.ready()) continue;
    wait.listen({input.keyboard.inputFd(), input.signals.fd(), windowFd}, portFd);
    wait.key.set(input.keyboard.deadlineNs());
    wait.block();
    pollfd room{portFd, POLLOUT, 0};
    if (::poll(&room, 1, 0) == 1) return;
  }
}

void awaitNewKey(ShellWait& wait, UserInput& input, const std::function<void()>& takeWindowKeys,
                 int windowFd) {
  Keyboard& keyboard = input.keyboard;
  if (takeWindowKeys) takeWindowKeys();
  const timespec pause{0, 300'000'000};
  ::nanosleep(&pause, nullptr);
  if (takeWindowKeys) takeWindowKeys();
  keyboard.discardKeys();
  // The program is ending: no tick is delivered any more, and the report is shown already.
  wait.tick.clear();
  wait.frame.clear();
  for (;;) {
    if (takeWindowKeys) takeWindowKeys();
    if (!input.nextKey().empty()) return;
    wait.listen({keyboard.inputFd(), input.signals.fd(), windowFd});
    wait.key.set(keyboard.deadlineNs());
    wait.block();
  }
}

}  // namespace tarn::platform
