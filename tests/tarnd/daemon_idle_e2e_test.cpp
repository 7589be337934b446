// tarnd against tarnsim, waiting: a line that has gone quiet costs no CPU, whatever work the
// database still has pending.
#include <gtest/gtest.h>

#include "common/time/civil.h"
#include "tarnd/platform/store.h"
#include "tests/support/process_stats.h"
#include "tests/support/sim_client.h"
#include "tests/support/temp_dir.h"
#include "tests/tarnd/daemon_run.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

TEST(DaemonIdle, ALineLostInTheMiddleOfARoundIsWaitedOutWithoutSpinning) {
  test::TempDir dir;
  const auto db = dir / "t.sqlite";
  {
    // Two days of raw samples long past their time: every moment the line is idle folds an
    // hour of them, so a fold is always due.
    daemon::Store store;
    ASSERT_TRUE(store.open(db.string()).ok);
    const std::int64_t oldMs = (daysFromCivil(2020, 1, 1) * 86400) * 1000;
    for (std::int64_t minute = 0; minute < 48 * 60; ++minute) {
      daemon::Round round;
      round.sample.hostUtcMs = oldMs + minute * 60'000;
      round.sample.efcCounts = 713392;
      ASSERT_EQ(store.writeRound(round, {}), daemon::StoreWrite::ok);
    }
  }
  // The receiver stops answering in the middle of the second round, and stays silent: the line
  // is reopened, given up and waited for again, with the engine still waiting for its answer.
  test::SimulatedReceiver sim(dir.path(), {"--fault", "silence@12"});
  test::DaemonRun tarnd(dir.path(), {});
  ASSERT_TRUE(tarnd.waitForOccurrences("link down: no answer", 1, 30s)) << tarnd.process().output();
  const std::int64_t cpu0 = test::cpuNs(tarnd.process().pid());
  EXPECT_FALSE(tarnd.process().waitForExit(3s));  // the backoff's first waits
  const std::int64_t cpuMs = (test::cpuNs(tarnd.process().pid()) - cpu0) / 1'000'000;
  EXPECT_LT(cpuMs, 250) << tarnd.process().output();
  // The folding was pending all along, and was done while the line was down.
  EXPECT_EQ(test::queryValue(db, "SELECT count(*) FROM samples WHERE host_ms < 1600000000000"), 0);
}

}  // namespace
}  // namespace tarn
