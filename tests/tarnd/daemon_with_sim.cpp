#include "tests/tarnd/daemon_with_sim.h"

namespace tarn::test {

DaemonWithSim::DaemonWithSim(std::vector<std::string> simArguments,
                             std::vector<std::string> daemonArguments,
                             std::vector<std::string> environment)
    : sim_(dir_.path(), std::move(simArguments)),
      tarnd_(dir_.path(), std::move(daemonArguments), std::move(environment)) {}

}  // namespace tarn::test
