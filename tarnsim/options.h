// tarnsim's command line: what the simulator is asked to be, read without touching the system.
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

struct CommandLine {
  SimOptions options;
  bool help = false;
  bool version = false;
  // What is wrong with an option or its value; empty when nothing is. It wins over help and
  // version: it is said before the usage, and the program ends.
  std::string error;
};

// The options in any order; --random-holdover is placed once the seed is known.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The text --help prints, and a wrong option prints after its error.
extern const char* const kUsage;

}  // namespace tarn::sim
