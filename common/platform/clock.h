#pragma once

#include <cstdint>

namespace tarn::platform {

// CLOCK_MONOTONIC in nanoseconds: unaffected by steps of the system time.
std::int64_t monotonicNs();

}  // namespace tarn::platform
