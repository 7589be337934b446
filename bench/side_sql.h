// SQL the benches run on tarnd's database beside its store, which hands out no handle: their own
// statements, and spans of raw samples made inside SQLite, far faster than round after round.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tarnd/platform/store_sql.h"

namespace tarn::bench {

// Runs statements on a connection of the bench's own; what SQLite refuses is told on stderr.
inline void sql(const std::filesystem::path& db, const std::string& statements) {
  daemon::Connection side;
  std::string error;
  if (side.open(db.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", db.c_str(), side.message().c_str());
  } else if (side.exec(statements, error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", db.c_str(), error.c_str());
  }
}

// count raw samples one a second from startMs, as tarnd stores a steady receiver's rounds: the
// readings wandering a little, the slow queries' answers once a minute.
inline std::string rawSamplesInsert(std::int64_t startMs, int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count - 1) +
         ") INSERT INTO samples(host_ms, utc, tint, tint_text, efc, holdover, holdover_s, tracked, "
         "visible, tfom, ffom, leap, validity, gps_utc, tunc_s, rollover_weeks, line_errors, "
         "receiver_errors) SELECT " +
         std::to_string(startMs) + " + i * 1000, " + std::to_string(startMs / 1000) +
         " + i + 1, (i % 200 - 100) * 1e-10, '-1.23E-008', 713392 + i % 50, 0, 0.0, 4 + i % 3, "
         "CASE WHEN i % 60 = 0 THEN 10 END, 3, 0, '0', 0, CASE WHEN i % 60 = 0 THEN 18 END, "
         "CASE WHEN i % 60 = 0 THEN 4.3e-4 END, 0, 0, 0 FROM n;";
}

}  // namespace tarn::bench
