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

}  // namespace tarn::daemon
