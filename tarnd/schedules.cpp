#include "tarnd/schedules.h"

namespace tarn::daemon {

RoundPlan RoundSchedule::start(std::int64_t nowNs) {
  RoundPlan plan;
  plan.slow = nowNs >= nextSlowNs_;
  plan.status = nowNs >= nextStatusNs_;
  if (plan.slow) nextSlowNs_ = nowNs + slowIntervalNs_;
  if (plan.status) nextStatusNs_ = nowNs + statusIntervalNs_;
  nextNs_ += intervalNs_;
  if (nextNs_ <= nowNs - intervalNs_) nextNs_ = nowNs + intervalNs_;
  return plan;
}

bool mayFold(const WaitState& state) {
  return state.storeWritable && !(state.linkOpen && state.engineBusy);
}

Wakeups nextWakeups(const WaitState& state, const RoundSchedule& rounds, const GatherWindow& gather,
                    const FoldSchedule& folds, const Readiness& readiness,
                    const WatchdogSchedule& watchdog, std::int64_t nowNs) {
  Wakeups next;
  if (state.linkOpen) {
    const bool gathering = gather.gathering(nowNs);
    next.pollPort = !gathering;
    if (gathering) next.gatherEndNs = gather.untilNs();
    if (!state.engineBusy) next.roundNs = rounds.nextNs();
    next.replyNs = state.engineDeadlineNs;
  } else {
    next.reopenNs = state.reopenAtNs;
  }
  // Folding waits for the end of a round, which a byte from the line will bring.
  if (mayFold(state)) next.foldNs = folds.nextNs();
  next.readyNs = readiness.anywayAtNs();
  next.watchdogNs = watchdog.dueNs();
  return next;
}

}  // namespace tarn::daemon
