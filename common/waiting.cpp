#include "common/waiting.h"

#include <algorithm>

namespace tarn {

void waitForActivity(platform::EventWait& wait, ReceiverLink& link, const Keyboard& keyboard,
                     const TickTimer& timer) {
  if (link.bytesWaiting() > 0 || keyboard.ready()) return;
  std::optional<std::int64_t> deadline = keyboard.deadlineNs();
  if (timer.counting()) {
    deadline = deadline ? std::min(*deadline, timer.nextExpiryNs()) : timer.nextExpiryNs();
  }
  wait.wait({link.fd(), keyboard.inputFd(), keyboard.signalFd()}, deadline);
}

}  // namespace tarn
