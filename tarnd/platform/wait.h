// Waiting for the next thing to do: one poll on the port, the signals, the folder watch and a
// timerfd armed at the next deadline's absolute time. Unlike the console programs' wait it says
// which descriptors are ready, and re-arms the timer only when the deadline moves, so that a
// wake costs the poll and the reads it needs and no more.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <optional>

namespace tarn::platform {

class Wait {
 public:
  static constexpr std::size_t kSlots = 4;

  Wait();
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  ~Wait();

  // fds: negative ones are left out; writable asks for room on fds[0] as well.
  void wait(const std::array<int, kSlots>& fds, bool writable,
            std::optional<std::int64_t> deadlineNs);
  bool readable(std::size_t slot) const;  // also true on a hang-up or error
  bool writableNow() const;

 private:
  int timerFd_ = -1;
  std::optional<std::int64_t> armedNs_;
  std::array<short, kSlots> revents_{};
};

}  // namespace tarn::platform
