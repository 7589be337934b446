// tarnsim's command line as the simulator gets it, without starting one.
#include "tarnsim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::sim {
namespace {

CommandLine parsed(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tarnsim");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(SimOptions, EveryValueReachesTheSimulatorInAnyOrder) {
  const CommandLine line = parsed({"--fault",        "cut@12",
                                   "--link",         "COM2",
                                   "--no-pacing",    "--leap",
                                   "--seed",         "7",
                                   "--fault",        "hangup",
                                   "--replay",       "s.rec",
                                   "--time-scale",   "60",
                                   "--record",       "r.rec",
                                   "--holdover-at",  "100",
                                   "--holdover-for", "0",
                                   "--rollover",     "--quote-time-code"});
  ASSERT_EQ(line.error, "");
  EXPECT_FALSE(line.help || line.version);
  const SimOptions& o = line.options;
  EXPECT_EQ(o.link, "COM2");
  EXPECT_FALSE(o.pacing);
  EXPECT_EQ(o.model.seed, 7U);
  EXPECT_EQ(o.model.timeScale, 60);
  EXPECT_EQ(o.model.holdoverAt, 100);
  EXPECT_EQ(o.model.holdoverLength, 0);
  EXPECT_TRUE(o.model.leapPending && o.model.weekRollover && o.model.quoteTimeCode);
  ASSERT_EQ(o.faults.size(), 2U);
  EXPECT_EQ(o.faults[0].kind, FaultKind::cut);
  EXPECT_EQ(o.faults[0].afterCommands, 12);
  EXPECT_EQ(o.faults[1].kind, FaultKind::hangUp);
  EXPECT_EQ(o.recordPath, "r.rec");
  EXPECT_EQ(o.replayPath, "s.rec");

  const CommandLine defaults = parsed({});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.link, "COM1");
  EXPECT_TRUE(defaults.options.pacing);
  EXPECT_EQ(defaults.options.model.holdoverAt, -1);
}

TEST(SimOptions, AWrongOptionIsSaidEvenBesideHelpOrVersion) {
  // main says the error and ends with EX_USAGE before it looks at help or version.
  EXPECT_EQ(parsed({"--help", "--bogus"}).error, "unknown option --bogus");
  EXPECT_EQ(parsed({"--version", "--link", "a/b"}).error,
            "--link takes a name in the working directory");
  EXPECT_EQ(parsed({"--seed"}).error, "--seed needs a value");
  const CommandLine help = parsed({"-h", "--version"});
  EXPECT_EQ(help.error, "");
  EXPECT_TRUE(help.help && help.version);
}

TEST(SimOptions, ARandomHoldoverFallsInTheFirstDayAfterTheFirstHour) {
  for (const char* seed : {"0", "1", "5", "18446744073709551615"}) {
    const CommandLine line = parsed({"--random-holdover", "--seed", seed});
    ASSERT_EQ(line.error, "") << seed;
    EXPECT_GE(line.options.model.holdoverAt, 3600) << seed;
    EXPECT_LT(line.options.model.holdoverAt, 86400) << seed;
  }
}

}  // namespace
}  // namespace tarn::sim
