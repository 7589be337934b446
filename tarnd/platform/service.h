// tarnd's main loop: one thread, one poll on the port, the signals, the folder watch and a
// timer; a line that is lost is reopened for ever, a disk that fails is waited out.
#pragma once

#include "tarnd/options.h"

namespace tarn::daemon {

// Returns the exit status: 0 after SIGTERM or SIGINT, a sysexits code when the database cannot
// be used.
int runService(const DaemonOptions& options);

}  // namespace tarn::daemon
