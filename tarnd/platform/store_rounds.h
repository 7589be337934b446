// The one reader of stored rounds: the raw samples whose host time lies in a range, in the order
// tarnd stored them. The host's time is not that order once its clock has been set back, and
// the round grid (stability/readers/round_grid.h) places rounds in the order they were taken;
// tarnd export, the web view and tarnstat --db all read rounds here, so they see the same ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "tarnd/platform/store_sql.h"

namespace tarn::daemon {

struct RoundRange {
  std::int64_t fromMs = std::numeric_limits<std::int64_t>::min();  // host UTC, inclusive
  std::int64_t toMs = std::numeric_limits<std::int64_t>::max();    // exclusive
  // At most this many rounds, the last stored; 0: every one.
  std::size_t newest = 0;
};

struct RoundsRead {
  int result = 0;          // SQLITE_DONE, or the failure (the connection has its message)
  bool truncated = false;  // more rounds were there than newest: the first were left out
};

// Calls each with a row of host_ms and then columns (of kSampleColumns, comma-separated; may be
// empty), in one read of one state of the file. The index on host time finds the first and last
// round of the range, and the table is read between them in its own order, without sorting a
// month of rows.
RoundsRead readRounds(Connection& db, const RoundRange& range, const std::string& columns,
                      const std::function<void(const Statement&)>& each);

}  // namespace tarn::daemon
