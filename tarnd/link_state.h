// The line to the receiver as the service sees it: down (with when to try again), open but not
// answered yet, or up (a prompt has come). A line that is lost is reopened for ever, one second
// after the failure and then twice as long each time up to thirty, or at once when the device
// appears; the receiver's first answer starts the backoff again.
#pragma once

#include <cstdint>
#include <string>

#include "tarnd/backoff.h"

namespace tarn::daemon {

class LinkState {
 public:
  enum class Phase {
    down,    // closed, waiting to try again
    opened,  // open, no prompt yet: not counted as up, and its loss is no event
    up,      // a prompt has come since it was opened
  };

  // A failed open, or an open line that has gone.
  struct Down {
    std::int64_t retryInNs = 0;
    bool newReason = false;  // unlike the last failure's: worth a message
    bool wasUp = false;      // the line had answered: a "link down" event
  };

  Phase phase() const { return phase_; }
  bool isOpen() const { return phase_ != Phase::down; }

  // The moment to try opening again, while down.
  bool reopenDue(std::int64_t nowNs) const { return phase_ == Phase::down && nowNs >= reopenAtNs_; }
  std::int64_t reopenAtNs() const { return reopenAtNs_; }

  void opened() { phase_ = Phase::opened; }
  // The line failed to open or has gone, for reason ("COM1: device unavailable").
  Down failed(std::int64_t nowNs, const std::string& reason);
  // A prompt has come: true the first time since the line was opened (a "link up" event).
  bool answered();
  // Tries again at the next chance: the device has just appeared, or has hung up (a new one in
  // its place may already be there), or the service was told to reopen everything.
  void retryNow() { reopenAtNs_ = 0; }
  // A new start (the service reopens its files): the next failure waits a second again.
  void restartBackoff() { backoff_.succeeded(); }

 private:
  Phase phase_ = Phase::down;
  Backoff backoff_;
  std::int64_t reopenAtNs_ = 0;
  std::string lastReason_;
};

}  // namespace tarn::daemon
