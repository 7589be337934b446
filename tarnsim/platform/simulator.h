// tarnsim's pseudo-terminal and its loop: commands in, paced replies out, faults and recordings.
#pragma once

#include "tarnsim/options.h"

namespace tarn::sim {

// Runs until SIGINT, SIGTERM or SIGHUP (or a hang-up fault); returns the exit status: 0 then, a
// sysexits code when the replay, the pseudo-terminal or the link cannot be had.
int runSimulator(const SimOptions& options);

}  // namespace tarn::sim
