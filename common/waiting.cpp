#include "common/waiting.h"

#include <time.h>

#include <algorithm>

namespace tarn {

void waitForActivity(platform::EventWait& wait, ReceiverLink& link, const Keyboard& keyboard,
                     const TickTimer& timer, int extraFd,
                     std::optional<std::int64_t> extraDeadlineNs) {
  if (link.bytesWaiting() > 0 || keyboard.ready()) return;
  std::optional<std::int64_t> deadline = keyboard.deadlineNs();
  const auto earliest = [&](std::optional<std::int64_t> other) {
    if (other) deadline = deadline ? std::min(*deadline, *other) : *other;
  };
  if (timer.counting()) earliest(timer.nextExpiryNs());
  earliest(extraDeadlineNs);
  wait.wait({link.fd(), keyboard.inputFd(), keyboard.signalFd(), extraFd}, deadline);
}

void awaitNewKey(platform::EventWait& wait, Keyboard& keyboard,
                 const std::function<void()>& takeWindowKeys, int windowFd) {
  if (takeWindowKeys) takeWindowKeys();
  const timespec pause{0, 300'000'000};
  ::nanosleep(&pause, nullptr);
  if (takeWindowKeys) takeWindowKeys();
  keyboard.discardKeys();
  for (;;) {
    if (takeWindowKeys) takeWindowKeys();
    if (!keyboard.readKey().empty()) return;
    wait.wait({keyboard.inputFd(), keyboard.signalFd(), windowFd}, keyboard.deadlineNs());
  }
}

}  // namespace tarn
