// A round as a locked, healthy Z3801A gives it, for the tests that store, watch or show rounds
// and need realistic ones rather than the fields they happen to read.
#pragma once

#include <cstdint>
#include <optional>

#include "tarnd/sample.h"

namespace tarn::test {

// Begun at hostUtcMs on the host: locked to GPS and stable (TFOM 3, FFOM 0, no holdover, no leap
// second, valid), the interval, the EFC, five satellites tracked and the time code for the next
// second's edge, every fast query asked and answered. With slowQueries the once-a-minute ones
// too: nine satellites predicted, GPS - UTC 18 s and the predicted holdover error.
daemon::Round goodRound(std::int64_t hostUtcMs, bool slowQueries = false);

// The interval reading and its text as the receiver writes it (0.1 ns, E-notation), or none.
void setTint(daemon::Sample& sample, std::optional<double> seconds);

}  // namespace tarn::test
