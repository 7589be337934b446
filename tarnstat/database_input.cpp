#include "tarnstat/database_input.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "common/time/iso8601.h"
#include "stability/readers/input_error.h"
#include "stability/readers/round_grid.h"

namespace tarn::stab {

namespace {

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() {
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* s = nullptr;
  ~Statement() { sqlite3_finalize(s); }
};

// A fault of SQLite's: of the file's contents, or of reading it.
[[noreturn]] void sqliteFault(const std::string& path, sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR) {
    throw InputError(path, 0, why);
  }
  throw FileError{path + ": cannot read: " + why};
}

// SQLite takes any empty or missing file for a database of its own; the header says whether it
// is one before SQLite is let near it.
void checkHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError{path + ": cannot open: " + std::strerror(errno), true};
  char header[16] = {};
  const ssize_t got = ::read(fd, header, sizeof header);
  const int readError = errno;
  ::close(fd);
  if (got < 0) throw FileError{path + ": cannot read: " + std::strerror(readError)};
  if (got != 16 || std::memcmp(header, "SQLite format 3", 16) != 0) {
    throw InputError(path, 0, "not a SQLite database");
  }
}

std::int64_t pragma(const std::string& path, sqlite3* db, const char* sql) {
  Statement q;
  int rc = sqlite3_prepare_v2(db, sql, -1, &q.s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(q.s);
  if (rc != SQLITE_ROW) sqliteFault(path, db, rc);
  return sqlite3_column_int64(q.s, 0);
}

void exec(const std::string& path, sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) sqliteFault(path, db, rc);
}

std::int64_t milliseconds(std::optional<std::int64_t> seconds, std::int64_t otherwise) {
  if (!seconds) return otherwise;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (*seconds > kLimit) return std::numeric_limits<std::int64_t>::max();
  if (*seconds < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return *seconds * 1000;
}

std::int64_t spanMs(std::int64_t from, std::int64_t to) {
  if (to <= from) return 0;
  const std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(span, std::numeric_limits<std::int64_t>::max()));
}

std::string rangeText(const DatabaseRange& range) {
  if (range.fromUtc && range.toUtc) {
    return " from " + isoUtc(*range.fromUtc) + " to " + isoUtc(*range.toUtc);
  }
  if (range.fromUtc) return " from " + isoUtc(*range.fromUtc) + " on";
  if (range.toUtc) return " before " + isoUtc(*range.toUtc);
  return "";
}

}  // namespace

LoadedInput loadDatabase(const std::string& path, const DatabaseRange& range,
                         std::optional<double> tau0) {
  checkHeader(path);
  Connection c;
  // Read-only: tarnstat never changes the file, and in WAL mode it reads beside a tarnd writing.
  const int opened =
      sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    throw FileError{path + ": cannot open: " +
                        (c.db != nullptr ? sqlite3_errmsg(c.db) : sqlite3_errstr(opened)),
                    true};
  }
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, 2000);

  const std::int64_t applicationId = pragma(path, c.db, "PRAGMA application_id");
  if (applicationId != kTarndApplicationId) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08llX", static_cast<unsigned long long>(applicationId));
    throw InputError(path, 0,
                     std::string("a SQLite database of another program (application_id ") + id +
                         "), not tarnd's");
  }
  const std::int64_t version = pragma(path, c.db, "PRAGMA user_version");
  if (version > kNewestDatabaseSchema) {
    throw InputError(path, 0,
                     "made by a newer tarnd (schema " + std::to_string(version) +
                         "); this tarnstat reads schemas " + std::to_string(kOldestDatabaseSchema) +
                         " to " + std::to_string(kNewestDatabaseSchema));
  }
  if (version < kOldestDatabaseSchema) {
    throw InputError(path, 0,
                     "a tarnd database of an unknown schema (" + std::to_string(version) + ")");
  }

  // Both schemas keep the raw samples alike. The range is of the host's time, as tarnd export
  // selects it, so both pick the same rounds; the order is the order tarnd stored them in, which
  // the host's time is not once its clock has been set back. The index on the host's time finds
  // the first and last round in the range, and the rounds between are read in the table's own
  // order: sorting a month of rounds found through the index would take four times as long.
  // One read transaction holds both steps to the same state of the file.
  const std::int64_t fromMs = milliseconds(range.fromUtc, std::numeric_limits<std::int64_t>::min());
  const std::int64_t toMs = milliseconds(range.toUtc, std::numeric_limits<std::int64_t>::max());
  exec(path, c.db, "BEGIN");
  std::int64_t firstId = std::numeric_limits<std::int64_t>::min();
  std::int64_t lastId = std::numeric_limits<std::int64_t>::max();
  if (range.fromUtc || range.toUtc) {
    Statement ids;
    int rc = sqlite3_prepare_v2(
        c.db, "SELECT min(id), max(id) FROM samples WHERE host_ms >= ?1 AND host_ms < ?2", -1,
        &ids.s, nullptr);
    if (rc != SQLITE_OK) sqliteFault(path, c.db, rc);
    sqlite3_bind_int64(ids.s, 1, fromMs);
    sqlite3_bind_int64(ids.s, 2, toMs);
    rc = sqlite3_step(ids.s);
    if (rc != SQLITE_ROW) sqliteFault(path, c.db, rc);
    if (sqlite3_column_type(ids.s, 0) == SQLITE_NULL) {
      throw InputError(path, 0, "no samples" + rangeText(range));
    }
    firstId = sqlite3_column_int64(ids.s, 0);
    lastId = sqlite3_column_int64(ids.s, 1);
  }
  Statement q;
  int rc = sqlite3_prepare_v2(c.db,
                              "SELECT host_ms, utc, tint FROM samples WHERE id BETWEEN ?3 AND ?4 "
                              "AND +host_ms >= ?1 AND +host_ms < ?2 ORDER BY id",
                              -1, &q.s, nullptr);
  if (rc != SQLITE_OK) sqliteFault(path, c.db, rc);
  sqlite3_bind_int64(q.s, 1, fromMs);
  sqlite3_bind_int64(q.s, 2, toMs);
  sqlite3_bind_int64(q.s, 3, firstId);
  sqlite3_bind_int64(q.s, 4, lastId);
  RoundGridBuilder rounds;
  std::int64_t firstHostMs = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastHostMs = std::numeric_limits<std::int64_t>::min();
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    RoundRow row;
    row.hostMs = sqlite3_column_int64(q.s, 0);
    if (sqlite3_column_type(q.s, 1) != SQLITE_NULL) row.receiverUtc = sqlite3_column_int64(q.s, 1);
    if (sqlite3_column_type(q.s, 2) != SQLITE_NULL) row.tint = sqlite3_column_double(q.s, 2);
    firstHostMs = std::min(firstHostMs, row.hostMs);
    lastHostMs = std::max(lastHostMs, row.hostMs);
    rounds.add(row);
  }
  if (rc != SQLITE_DONE) sqliteFault(path, c.db, rc);
  if (rounds.rows() == 0) throw InputError(path, 0, "no samples" + rangeText(range));
  // The grid spans what was read: the range asked for, or where an end was not given, the
  // first or last round's host time.
  const std::int64_t fromSpan = range.fromUtc ? fromMs : firstHostMs;
  const std::int64_t toSpan = range.toUtc ? toMs : lastHostMs;
  RoundGrid grid = rounds.finish(tau0, {spanMs(fromSpan, toSpan), kLargestDatabaseSlots});
  LoadedInput out;
  out.kind = InputKind::database;
  out.values = std::move(grid.phase);
  out.tau0 = grid.tau0;
  out.tau0FromFile = !tau0;
  out.inserted = grid.inserted;
  out.withoutPps = grid.withoutReading;
  out.dropped = grid.dropped;
  return out;
}

}  // namespace tarn::stab
