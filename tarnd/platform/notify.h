// The service manager's notification socket (sd_notify); every call does nothing outside systemd.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarn::platform {

void notifyReady(const std::string& status);
void notifyStatus(const std::string& status);
void notifyReloading();
void notifyStopping();
void notifyWatchdog();
// How often the watchdog wants to hear from us, when it is on.
std::optional<std::int64_t> watchdogIntervalNs();

}  // namespace tarn::platform
