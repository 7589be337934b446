#include "tarnd/platform/wait.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::platform {

Wait::Wait() {
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

Wait::~Wait() {
  if (timerFd_ >= 0) ::close(timerFd_);
}

void Wait::wait(const std::array<int, kSlots>& fds, bool writable,
                std::optional<std::int64_t> deadlineNs) {
  revents_.fill(0);
  std::array<pollfd, kSlots + 1> set{};
  std::array<int, kSlots + 1> slotOf{};
  nfds_t n = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (fds[i] < 0) continue;
    const short events = static_cast<short>(POLLIN | (i == 0 && writable ? POLLOUT : 0));
    set[n] = pollfd{fds[i], events, 0};
    slotOf[n++] = static_cast<int>(i);
  }
  if (deadlineNs != armedNs_) {
    // An absolute expiry keeps the schedule exact however late this call is made; a deadline in
    // the past fires at once.
    itimerspec when{};
    if (deadlineNs) {
      const std::int64_t at = *deadlineNs > 0 ? *deadlineNs : 1;
      when.it_value.tv_sec = at / 1'000'000'000;
      when.it_value.tv_nsec = at % 1'000'000'000;
    }
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
    armedNs_ = deadlineNs;
  }
  set[n] = pollfd{timerFd_, POLLIN, 0};
  slotOf[n++] = -1;
#ifdef TARNWICK_BUSY_LOOP
  // For measurements only: a loop that never waits.
  constexpr int kTimeout = 0;
#else
  constexpr int kTimeout = -1;
#endif
  if (::poll(set.data(), n, kTimeout) < 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    if (slotOf[i] >= 0) {
      revents_[static_cast<std::size_t>(slotOf[i])] = set[i].revents;
    } else if (set[i].revents != 0) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t ignored = ::read(timerFd_, &expirations, sizeof expirations);
      armedNs_.reset();  // spent: the same deadline again must re-arm it
    }
  }
}

bool Wait::readable(std::size_t slot) const {
  return (revents_[slot] & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool Wait::writableNow() const {
  return (revents_[0] & POLLOUT) != 0;
}

}  // namespace tarn::platform
