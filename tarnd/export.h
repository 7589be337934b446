// Stored samples as text: CSV with units, the console monitor's z3801.log records, and phase
// data (seconds, time interval) for stability tools.
#pragma once

#include <optional>
#include <string>

#include "tarnd/sample.h"

namespace tarn::daemon {

std::string csvHeader();
std::string csvRow(const std::string& name, const Sample& s);

// "UTC,EFC,PPS" CR LF, as the console monitor begins its log.
std::string z3801Header();
// "202612210259, +713392,+3.3E-009" CR LF: the minute of the receiver's time, the EFC as the
// last eight characters of the line the monitor reads, the interval as the receiver wrote it;
// nothing for a sample without all three.
std::optional<std::string> z3801Record(const Sample& s);

// "seconds interval" LF, seconds counted from startUtc; nothing without an interval.
std::optional<std::string> phaseRow(const Sample& s, std::int64_t startUtc);
// The time a sample is placed at in phase data: the receiver's, else the host's.
std::int64_t phaseTime(const Sample& s);

}  // namespace tarn::daemon
