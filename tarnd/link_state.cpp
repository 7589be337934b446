#include "tarnd/link_state.h"

namespace tarn::daemon {

LinkState::Down LinkState::failed(std::int64_t nowNs, const std::string& reason) {
  Down down;
  down.wasUp = phase_ == Phase::up;
  phase_ = Phase::down;
  down.retryInNs = backoff_.failed();
  reopenAtNs_ = nowNs + down.retryInNs;
  down.newReason = reason != lastReason_;
  lastReason_ = reason;
  return down;
}

bool LinkState::answered() {
  if (phase_ != Phase::opened) return false;
  phase_ = Phase::up;
  backoff_.succeeded();
  // The same failure as before this answer is news again.
  lastReason_.clear();
  return true;
}

}  // namespace tarn::daemon
