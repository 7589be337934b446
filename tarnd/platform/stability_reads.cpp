#include "tarnd/platform/stability_reads.h"

#include <sqlite3.h>

#include <algorithm>

#include "tarnd/platform/schema.h"
#include "tarnd/platform/store_rounds.h"

namespace tarn::daemon::web {

PhaseRead readPhaseRows(Connection& db, const TimeRange& range, std::size_t limit) {
  PhaseRead result;
  result.rows.reserve(std::min<std::size_t>(limit, 1 << 16));
  // The last stored rounds, so that a range holding more than limit rows keeps its latest.
  const RoundsRead read =
      readRounds(db, RoundRange{range.fromMs, range.toMs, limit},
                 std::string(kUtcColumn) + ", " + kTintColumn, [&](const Statement& q) {
                   tarn::stab::RoundRow row;
                   row.hostMs = q.integer(0);
                   row.receiverUtc = q.optionalInteger(1);
                   row.tint = q.optionalReal(2);
                   result.rows.push_back(row);
                 });
  if (read.result != SQLITE_DONE) {
    result.error = db.message();
    result.rows.clear();
    return result;
  }
  result.truncated = read.truncated;
  result.ok = true;
  return result;
}

}  // namespace tarn::daemon::web
