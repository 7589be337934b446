// The live state in Prometheus's text exposition format (0.0.4), one receiver label on every
// series. A reading the receiver has not given yet is left out, never written as 0: a 0 would
// draw as a real value on every graph of the fleet.
#pragma once

#include <string>

#include "tarnd/web/live.h"

namespace tarn::daemon::web {

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string formatMetrics(const LiveState& live);

// A label value with backslash, double quote and line feed escaped as the format asks.
std::string escapeLabel(const std::string& value);

// The shortest text that reads back as the same double; +Inf, -Inf and NaN as Prometheus spells
// them.
std::string formatNumber(double value);

}  // namespace tarn::daemon::web
