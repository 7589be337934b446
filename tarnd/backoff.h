// The wait before the next attempt to open the line: one second, doubling to thirty, for ever.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tarn::daemon {

struct Backoff {
  static constexpr std::int64_t kFirstNs = 1'000'000'000;
  static constexpr std::int64_t kLongestNs = 30'000'000'000;

  std::int64_t delayNs = kFirstNs;

  // The wait after a failed attempt; the next one waits twice as long.
  std::int64_t failed() {
    const std::int64_t wait = delayNs;
    delayNs = std::min(delayNs * 2, kLongestNs);
    return wait;
  }
  // The receiver answered: the next failure starts again at a second.
  void succeeded() { delayNs = kFirstNs; }
};

}  // namespace tarn::daemon
