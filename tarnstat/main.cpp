// tarnstat: frequency stability of a phase or frequency record, from the command line.
#include <sysexits.h>

#include <cstdio>
#include <exception>

#include "tarnstat/options.h"
#include "tarnstat/platform/run.h"

int main(int argc, char** argv) {
  // Whatever escapes (memory running out on a huge file, above all) is still said and named.
  try {
    const tarn::stab::CommandLine line = tarn::stab::parseCommandLine(argc, argv);
    std::fputs(line.out.c_str(), stdout);
    std::fputs(line.error.c_str(), stderr);
    switch (line.outcome) {
      case tarn::stab::CommandLine::Outcome::run:
        return tarn::stab::runAnalysis(line.options);
      case tarn::stab::CommandLine::Outcome::answered:
        return 0;
      case tarn::stab::CommandLine::Outcome::usageError:
        return EX_USAGE;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnstat: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tarnstat: unexpected failure\n");
  }
  return EX_SOFTWARE;
}
