#include "tarnd/held_writes.h"

#include "common/time/iso8601.h"

namespace tarn::daemon {

void HeldWrites::hold(HeldWrite write) {
  held_.push_back(std::move(write));
  if (held_.size() > limit_) {
    held_.pop_front();
    dropped_ += 1;
  }
}

HeldFlush HeldWrites::flush(const std::function<bool(const HeldWrite&)>& store,
                            std::int64_t nowMs) {
  HeldFlush result;
  while (!held_.empty()) {
    const HeldWrite& next = held_.front();
    if (!store(next)) {
      if (!refusedSinceMs_) {
        refusedSinceMs_ = nowMs;
        result.refusedFirst = true;
      }
      return result;
    }
    if (next.round) result.roundWritten = true;
    held_.pop_front();
    if (refusedSinceMs_) {
      std::string detail =
          "writes refused since " + isoUtc(*refusedSinceMs_ / 1000) + "; held rounds written";
      if (dropped_ > 0) detail += ", " + std::to_string(dropped_) + " oldest dropped";
      refusedSinceMs_.reset();
      dropped_ = 0;
      // First in line, so that it lands between the rounds it speaks of and those after.
      held_.push_front(
          HeldWrite{std::nullopt, {Event{nowMs, std::nullopt, "storage recovered", detail}}});
      result.recovered = std::move(detail);
    }
  }
  return result;
}

}  // namespace tarn::daemon
