// tarnd against tarnsim in a temporary folder of its own: the folder, the simulated receiver on
// its COM1 and tarnd keeping t.sqlite there, ended in the reverse order when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sim_client.h"
#include "tests/support/temp_dir.h"
#include "tests/tarnd/daemon_run.h"

namespace tarn::test {

class DaemonWithSim {
 public:
  // tarnsim started with simArguments, then tarnd with daemonArguments (after --port and --db)
  // and environment added to its own.
  explicit DaemonWithSim(std::vector<std::string> simArguments,
                         std::vector<std::string> daemonArguments = {},
                         std::vector<std::string> environment = {});

  TempDir& dir() { return dir_; }
  SimulatedReceiver& sim() { return sim_; }
  DaemonRun& tarnd() { return tarnd_; }
  ProgramRun& process() { return tarnd_.process(); }
  std::filesystem::path db() const { return dir_ / "t.sqlite"; }

 private:
  TempDir dir_;
  SimulatedReceiver sim_;
  DaemonRun tarnd_;
};

}  // namespace tarn::test
