#include "tarnd/platform/notify.h"

#include <systemd/sd-daemon.h>

namespace tarn::platform {

void notifyReady(const std::string& status) {
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void notifyStatus(const std::string& status) {
  sd_notify(0, ("STATUS=" + status).c_str());
}

void notifyReloading() {
  sd_notify(0, "RELOADING=1");
}

void notifyStopping() {
  sd_notify(0, "STOPPING=1");
}

void notifyWatchdog() {
  sd_notify(0, "WATCHDOG=1");
}

std::optional<std::int64_t> watchdogIntervalNs() {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return static_cast<std::int64_t>(usec) * 1000;
}

}  // namespace tarn::platform
