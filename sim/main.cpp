// tarnsim: a simulated Z3801A on a pseudo-terminal, linked as COM1 in the working directory.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/simulator.h"

namespace {

constexpr const char* kUsage =
    "usage: tarnsim [options]\n"
    "Simulates an HP Z3801A GPS receiver on a pseudo-terminal linked as COM1 in the\n"
    "working directory, so that tarnview, tarnface and tarnpeek can run without one.\n"
    "\n"
    "  --link NAME         name of the link to create (default COM1)\n"
    "  --seed N            seed of the simulated noise (default 1)\n"
    "  --time-scale X      simulated seconds per real second (default 1): 60 locks in a minute\n"
    "  --holdover-at S     enter holdover at simulated second S, for --holdover-for seconds\n"
    "  --holdover-for S    length of the holdover (default 600)\n"
    "  --random-holdover   enter holdover at a random time within the first simulated day\n"
    "  --leap              announce a pending leap second\n"
    "  --rollover          report dates 1024 weeks early (the GPS week rollover fault)\n"
    "  --no-pacing         send as fast as the program reads instead of at the line speed\n"
    "  --fault KIND[@N]    after N commands (default 0): garbage, highbit, cut, longline,\n"
    "                      flood, silence or hangup; may be given more than once\n"
    "  --record FILE       write the session (what came in and went out, with times)\n"
    "  --replay FILE       answer with a recorded session instead of the simulation\n"
    "  --help              this text\n"
    "\n"
    "Ends on SIGINT, SIGTERM or SIGHUP and removes the link.\n";

tarn::sim::SimOptions parse(int argc, char** argv, bool& help) {
  tarn::sim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--link") {
      options.link = value();
    } else if (arg == "--seed") {
      options.model.seed = std::stoull(value());
    } else if (arg == "--time-scale") {
      options.model.timeScale = std::stod(value());
    } else if (arg == "--holdover-at") {
      options.model.holdoverAt = std::stod(value());
    } else if (arg == "--holdover-for") {
      options.model.holdoverLength = std::stod(value());
    } else if (arg == "--random-holdover") {
      options.model.holdoverAt =
          3600.0 + static_cast<double>((options.model.seed * 2654435761ULL) % 82800);
    } else if (arg == "--leap") {
      options.model.leapPending = true;
    } else if (arg == "--rollover") {
      options.model.weekRollover = true;
    } else if (arg == "--no-pacing") {
      options.pacing = false;
    } else if (arg == "--fault") {
      const auto fault = tarn::sim::parseFault(value());
      if (!fault) throw std::invalid_argument("unknown fault " + std::string(argv[i]));
      options.faults.push_back(*fault);
    } else if (arg == "--record") {
      options.recordPath = value();
    } else if (arg == "--replay") {
      options.replayPath = value();
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (options.link.empty() || options.link.find('/') != std::string::npos) {
    throw std::invalid_argument("--link takes a name in the working directory");
  }
  if (!(options.model.timeScale > 0)) throw std::invalid_argument("--time-scale must be above 0");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  tarn::sim::SimOptions options;
  try {
    options = parse(argc, argv, help);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnsim: %s\n%s", error.what(), kUsage);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return tarn::sim::runSimulator(options);
}
