// tarnsim: a simulated Z3801A on a pseudo-terminal, linked as COM1 in the working directory.
#include <sysexits.h>

#include <cstdio>

#include "common/licence.h"
#include "common/version.h"
#include "tarnsim/options.h"
#include "tarnsim/platform/simulator.h"

int main(int argc, char** argv) {
  const tarn::sim::CommandLine request = tarn::sim::parseCommandLine(argc, argv);
  if (!request.error.empty()) {
    std::fprintf(stderr, "tarnsim: %s\n%s", request.error.c_str(), tarn::sim::kUsage);
    return EX_USAGE;
  }
  if (request.help) {
    std::fputs(tarn::sim::kUsage, stdout);
    return 0;
  }
  if (request.version) {
    std::printf("tarnsim %s\n%.*s", tarn::kVersion, static_cast<int>(tarn::kLicence.size()),
                tarn::kLicence.data());
    return 0;
  }
  return tarn::sim::runSimulator(request.options);
}
