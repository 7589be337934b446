// When each of the service's jobs is next due, on the monotonic clock in nanoseconds: the rounds
// of queries, folding old samples, the service manager's watchdog and readiness, and the pause
// that lets a reply gather. Pure: the service arms the event loop's timeouts from these, and
// each rule is tested without a clock.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "tarnd/engine.h"

namespace tarn::daemon {

// A round every interval, the slow queries and the status screen in every round that falls due
// after their own intervals.
class RoundSchedule {
 public:
  RoundSchedule(std::int64_t intervalNs, std::int64_t slowIntervalNs, std::int64_t statusIntervalNs)
      : intervalNs_(intervalNs),
        slowIntervalNs_(slowIntervalNs),
        statusIntervalNs_(statusIntervalNs) {}

  // A line just opened: a full round at once.
  void restart(std::int64_t nowNs) { nextNs_ = nextSlowNs_ = nextStatusNs_ = nowNs; }
  bool due(std::int64_t nowNs) const { return nowNs >= nextNs_; }
  std::int64_t nextNs() const { return nextNs_; }
  // The round that starts now, and the schedule moved on past it. A round that ran past the next
  // one's time (the time code waits for the next second) is followed at once; only a whole
  // missed interval is skipped.
  RoundPlan start(std::int64_t nowNs);

 private:
  std::int64_t intervalNs_;
  std::int64_t slowIntervalNs_;
  std::int64_t statusIntervalNs_;
  std::int64_t nextNs_ = 0;
  std::int64_t nextSlowNs_ = 0;
  std::int64_t nextStatusNs_ = 0;
};

// Folding old raw samples: every ten minutes, and while there is more, piece after piece.
class FoldSchedule {
 public:
  static constexpr std::int64_t kEveryNs = 600'000'000'000;
  // The samples of an hour a piece, so that one piece never holds the line up for long.
  static constexpr std::int64_t kSpanMs = 3'600'000;

  bool due(std::int64_t nowNs) const { return nowNs >= nextNs_; }
  std::int64_t nextNs() const { return nextNs_; }
  // A piece was folded; more may be left, to be folded at the next idle moment.
  void folded(std::int64_t nowNs, bool moreLeft) { nextNs_ = moreLeft ? nowNs : nowNs + kEveryNs; }
  void failed(std::int64_t nowNs) { nextNs_ = nowNs + kEveryNs; }

 private:
  std::int64_t nextNs_ = 0;
};

// The service manager's watchdog, when it keeps one: told twice in each of its intervals.
class WatchdogSchedule {
 public:
  // intervalNs: WATCHDOG_USEC's, or nullopt when there is no watchdog.
  WatchdogSchedule(std::optional<std::int64_t> intervalNs, std::int64_t startNs)
      : intervalNs_(intervalNs), nextNs_(startNs) {}

  std::optional<std::int64_t> dueNs() const {
    return intervalNs_ ? std::optional(nextNs_) : std::nullopt;
  }
  bool due(std::int64_t nowNs) const { return intervalNs_ && nowNs >= nextNs_; }
  void told(std::int64_t nowNs) { nextNs_ = nowNs + *intervalNs_ / 2; }

 private:
  std::optional<std::int64_t> intervalNs_;
  std::int64_t nextNs_;
};

// Ready for the service manager once the first round is stored; without a receiver, after half
// a minute anyway, so that the start does not time out while the line is waited for.
class Readiness {
 public:
  static constexpr std::int64_t kAnywayAfterNs = 30'000'000'000;

  explicit Readiness(std::int64_t startNs) : startNs_(startNs) {}

  bool ready() const { return ready_; }
  // While not ready: when it is declared ready anyway.
  std::optional<std::int64_t> anywayAtNs() const {
    return ready_ ? std::nullopt : std::optional(startNs_ + kAnywayAfterNs);
  }
  bool anywayDue(std::int64_t nowNs) const { return !ready_ && nowNs >= startNs_ + kAnywayAfterNs; }
  // True when this makes it ready: the moment to tell the service manager.
  bool becomeReady() { return !std::exchange(ready_, true); }

 private:
  std::int64_t startNs_;
  bool ready_ = false;
};

// After a read that left a reply unfinished the port is left alone a moment, so that the rest
// of the reply is read in one wake rather than a few characters at a time: at 19200 bit/s about
// 40 characters. A reply is late by at most this; nothing is lost.
class GatherWindow {
 public:
  static constexpr std::int64_t kGatherNs = 20'000'000;

  void partialRead(std::int64_t nowNs) { untilNs_ = nowNs + kGatherNs; }
  bool gathering(std::int64_t nowNs) const { return untilNs_ > nowNs; }
  std::int64_t untilNs() const { return untilNs_; }

 private:
  std::int64_t untilNs_ = 0;
};

// What the service's next wait depends on, beside the schedules.
struct WaitState {
  bool linkOpen = false;
  std::int64_t reopenAtNs = 0;  // while the link is down
  bool engineBusy = false;      // a command's answer or a pause to get back in step is awaited
  std::optional<std::int64_t> engineDeadlineNs;
  bool storeWritable = false;  // open, and not refusing writes
};

// When each job is next due, and whether the port is read; nullopt for a job that waits for
// something else to happen first.
struct Wakeups {
  bool pollPort = false;  // not while a reply gathers
  std::optional<std::int64_t> reopenNs;
  std::optional<std::int64_t> roundNs;  // not while a round is under way
  std::optional<std::int64_t> replyNs;
  std::optional<std::int64_t> gatherEndNs;
  std::optional<std::int64_t> foldNs;  // not while a command is on an open line
  std::optional<std::int64_t> readyNs;
  std::optional<std::int64_t> watchdogNs;
};

// A fold may run now: nothing is on an open line (a line lost in the middle of a round leaves the
// engine busy until it is opened again, and need not hold folding up meanwhile).
bool mayFold(const WaitState& state);

Wakeups nextWakeups(const WaitState& state, const RoundSchedule& rounds, const GatherWindow& gather,
                    const FoldSchedule& folds, const Readiness& readiness,
                    const WatchdogSchedule& watchdog, std::int64_t nowNs);

}  // namespace tarn::daemon
