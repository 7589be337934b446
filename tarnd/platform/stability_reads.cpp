#include "tarnd/platform/stability_reads.h"

#include <algorithm>

namespace tarn::daemon::web {

PhaseRead readPhaseRows(sqlite3* db, const TimeRange& range, std::size_t limit) {
  PhaseRead result;
  sqlite3_stmt* q = nullptr;
  // Newest first, so that a range holding more than limit rows keeps its latest rounds.
  if (sqlite3_prepare_v2(db,
                         "SELECT host_ms, utc, tint FROM samples WHERE host_ms >= ?1 AND "
                         "host_ms < ?2 ORDER BY host_ms DESC, id DESC LIMIT ?3",
                         -1, &q, nullptr) != SQLITE_OK) {
    result.error = sqlite3_errmsg(db);
    sqlite3_finalize(q);
    return result;
  }
  sqlite3_bind_int64(q, 1, range.fromMs);
  sqlite3_bind_int64(q, 2, range.toMs);
  sqlite3_bind_int64(q, 3, static_cast<sqlite3_int64>(limit) + 1);
  result.rows.reserve(std::min<std::size_t>(limit, 1 << 16));
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    if (result.rows.size() == limit) {
      result.truncated = true;
      continue;
    }
    tarn::stab::RoundRow row;
    row.hostMs = sqlite3_column_int64(q, 0);
    if (sqlite3_column_type(q, 1) != SQLITE_NULL) row.receiverUtc = sqlite3_column_int64(q, 1);
    if (sqlite3_column_type(q, 2) != SQLITE_NULL) row.tint = sqlite3_column_double(q, 2);
    result.rows.push_back(row);
  }
  if (rc != SQLITE_DONE) {
    result.error = sqlite3_errmsg(db);
    result.rows.clear();
  } else {
    std::reverse(result.rows.begin(), result.rows.end());
    result.ok = true;
  }
  sqlite3_finalize(q);
  return result;
}

}  // namespace tarn::daemon::web
