// tarnsim's pseudo-terminal and its loop: commands in, paced replies out, faults and recordings.
#pragma once

#include <string>
#include <vector>

#include "tarnsim/faults.h"
#include "tarnsim/receiver_model.h"

namespace tarn::sim {

struct SimOptions {
  std::string link = "COM1";
  bool pacing = true;
  ModelOptions model;
  std::vector<Fault> faults;
  std::string recordPath;
  std::string replayPath;
};

// Runs until SIGINT, SIGTERM or SIGHUP (or a hang-up fault); returns the exit status.
int runSimulator(const SimOptions& options);

}  // namespace tarn::sim
