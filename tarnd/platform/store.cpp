#include "tarnd/platform/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarn::daemon {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE receiver(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;
-- One row a round. host_ms: the host's UTC in milliseconds when the round began; utc: the
-- receiver's UTC in seconds from its time code, corrected by rollover_weeks when it was a whole
-- GPS week rollover early.
CREATE TABLE samples(
  id INTEGER PRIMARY KEY,
  host_ms INTEGER NOT NULL,
  utc INTEGER,
  tint REAL,          -- 1PPS time interval against GPS, seconds
  tint_text TEXT,     -- as the receiver wrote it
  efc INTEGER,        -- oscillator EFC DAC, counts
  holdover INTEGER,   -- 1 in holdover
  holdover_s REAL,    -- duration of the present or last holdover, seconds
  tracked INTEGER,    -- satellites tracked
  visible INTEGER,    -- satellites predicted visible
  tfom INTEGER, ffom INTEGER, leap TEXT, validity INTEGER,
  gps_utc INTEGER,    -- GPS minus UTC, seconds
  tunc_s REAL,        -- predicted time error after a day of holdover, seconds
  rollover_weeks INTEGER NOT NULL,
  line_errors INTEGER NOT NULL,
  receiver_errors INTEGER NOT NULL);
CREATE INDEX samples_by_host_ms ON samples(host_ms);
CREATE TABLE events(
  id INTEGER PRIMARY KEY, host_ms INTEGER NOT NULL, utc INTEGER,
  kind TEXT NOT NULL, detail TEXT NOT NULL);
CREATE INDEX events_by_host_ms ON events(host_ms);
CREATE TABLE status_screens(
  id INTEGER PRIMARY KEY, host_ms INTEGER NOT NULL, utc INTEGER,
  text TEXT,          -- dropped with the raw samples; what was read from it stays
  synchronization TEXT, mode TEXT, latitude REAL, longitude REAL, height_m REAL, health TEXT,
  unparsed_lines INTEGER NOT NULL);
CREATE INDEX status_screens_by_host_ms ON status_screens(host_ms);
CREATE TABLE satellites(
  screen_id INTEGER NOT NULL REFERENCES status_screens(id),
  prn INTEGER NOT NULL, elevation INTEGER, azimuth INTEGER, signal INTEGER,
  tracked INTEGER NOT NULL);
CREATE INDEX satellites_by_screen ON satellites(screen_id);
)sql";

// Built once at start from the field list; reading as the SQL it makes matters more here than
// the temporaries. NOLINTBEGIN(performance-inefficient-string-concatenation)
std::string minutesTable() {
  std::string sql =
      "CREATE TABLE minutes(\n  minute INTEGER PRIMARY KEY,  -- host UTC seconds at its start\n"
      "  samples INTEGER NOT NULL";
  for (const char* f : kAggregatedFields) {
    const std::string n = f;
    sql += ",\n  " + n + "_mean REAL, " + n + "_min, " + n + "_max, " + n + "_n INTEGER NOT NULL";
  }
  return sql +
         ",\n  holdover_n INTEGER NOT NULL, line_errors INTEGER NOT NULL,"
         " receiver_errors INTEGER NOT NULL, rollover_n INTEGER NOT NULL);\n";
}

// Adds the raw samples chosen by where (with ?1) into their minutes' aggregates; a minute that
// already has some is merged, with the means weighted by their counts.
std::string aggregateSql(const std::string& where) {
  std::string columns = "minute, samples";
  std::string select = "host_ms / 60000 * 60, count(*)";
  std::string merge = "samples = samples + excluded.samples";
  for (const char* f : kAggregatedFields) {
    const std::string n = f;
    columns += ", " + n + "_mean, " + n + "_min, " + n + "_max, " + n + "_n";
    select += ", avg(" + n + "), min(" + n + "), max(" + n + "), count(" + n + ")";
    merge += ", " + n + "_mean = CASE WHEN " + n + "_n + excluded." + n +
             "_n = 0 THEN NULL ELSE (coalesce(" + n + "_mean, 0) * " + n +
             "_n + coalesce(excluded." + n + "_mean, 0) * excluded." + n + "_n) / (" + n +
             "_n + excluded." + n + "_n) END";
    merge += ", " + n + "_min = coalesce(min(" + n + "_min, excluded." + n + "_min), " + n +
             "_min, excluded." + n + "_min)";
    merge += ", " + n + "_max = coalesce(max(" + n + "_max, excluded." + n + "_max), " + n +
             "_max, excluded." + n + "_max)";
    merge += ", " + n + "_n = " + n + "_n + excluded." + n + "_n";
  }
  columns += ", holdover_n, line_errors, receiver_errors, rollover_n";
  select +=
      ", coalesce(sum(holdover), 0), sum(line_errors), sum(receiver_errors),"
      " count(nullif(rollover_weeks, 0))";
  merge +=
      ", holdover_n = holdover_n + excluded.holdover_n,"
      " line_errors = line_errors + excluded.line_errors,"
      " receiver_errors = receiver_errors + excluded.receiver_errors,"
      " rollover_n = rollover_n + excluded.rollover_n";
  return "INSERT INTO minutes(" + columns + ") SELECT " + select + " FROM samples WHERE " + where +
         " GROUP BY host_ms / 60000 ON CONFLICT(minute) DO UPDATE SET " + merge;
}
// NOLINTEND(performance-inefficient-string-concatenation)

template <typename T>
void bindOptional(sqlite3_stmt* s, int index, const std::optional<T>& value) {
  if (!value) {
    sqlite3_bind_null(s, index);
  } else if constexpr (std::is_floating_point_v<T>) {
    sqlite3_bind_double(s, index, *value);
  } else {
    sqlite3_bind_int64(s, index, static_cast<sqlite3_int64>(*value));
  }
}

void bindText(sqlite3_stmt* s, int index, const std::string& text, bool nullWhenEmpty = false) {
  if (nullWhenEmpty && text.empty()) {
    sqlite3_bind_null(s, index);
  } else {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

bool stepDone(sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

}  // namespace

StoreOpen Store::open(const std::string& path, bool readOnly) {
  close();
  path_ = path;
  StoreOpen result;
  const auto refuse = [&](int status, const std::string& why) {
    close();
    result.ok = false;
    result.exitStatus = status;
    result.error = path + ": " + why;
    return result;
  };

  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return refuse(EX_DATAERR, "not a regular file");
  if (!exists && readOnly) return refuse(EX_NOINPUT, std::strerror(errno));
  if (exists && info.st_size > 0) {
    // Read the header ourselves: SQLite would take a stranger's empty-looking file for its own.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(EX_NOINPUT, std::strerror(errno));
    char header[16] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != 16 || std::memcmp(header, "SQLite format 3", 16) != 0)
      return refuse(EX_DATAERR, "not a SQLite database; tarnd will not write over it");
  }

  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  flags |= SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return refuse(exists ? EX_NOINPUT : EX_CANTCREAT, why);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 2000);

  if (!readOnly) {
    // Two daemons writing rounds into one database would interleave two receivers' samples.
    lockFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
      return refuse(EX_TEMPFAIL, "in use by another tarnd");
  }

  const auto scalar = [&](const char* sql, sqlite3_int64& value) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
  };
  sqlite3_int64 applicationId = 0;
  sqlite3_int64 version = 0;
  sqlite3_int64 tables = 0;
  int rc = scalar("PRAGMA application_id", applicationId);
  if (rc == SQLITE_OK) rc = scalar("PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = scalar("SELECT count(*) FROM sqlite_schema", tables);
  if (rc != SQLITE_OK) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
      return refuse(EX_DATAERR, std::string("corrupt: ") + sqlite3_errstr(rc));
    return refuse(EX_IOERR, sqlite3_errmsg(db_));
  }
  const bool fresh = applicationId == 0 && tables == 0;
  if (!fresh && applicationId != kApplicationId)
    return refuse(EX_DATAERR, "a SQLite database of another program; tarnd will not write in it");
  if (!fresh && version > kSchemaVersion)
    return refuse(EX_DATAERR, "made by a newer tarnd (schema " + std::to_string(version) + ")");
  if (fresh && readOnly) return refuse(EX_DATAERR, "holds no tarnd data");

  if (!fresh) {
    sqlite3_stmt* check = nullptr;
    std::string verdict = "no answer";
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    }
    sqlite3_finalize(check);
    if (verdict != "ok") return refuse(EX_DATAERR, "corrupt: " + verdict);
  }
  if (!readOnly) {
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") ||
        !exec("PRAGMA foreign_keys=ON"))
      return refuse(EX_IOERR, lastError_);
    if (fresh) {
      const std::string schema = "BEGIN;" + std::string(kSchema) + minutesTable() +
                                 "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                 ";PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                                 ";COMMIT;";
      if (!exec(schema.c_str())) {
        exec("ROLLBACK");
        return refuse(EX_CANTCREAT, "cannot create the tables: " + lastError_);
      }
    }
    if (!fresh && version < kSchemaVersion) {
      if (!upgrade()) return refuse(EX_IOERR, "cannot bring the tables up to date: " + lastError_);
      result.upgraded = true;
    }
    if (!prepareAll()) return refuse(EX_SOFTWARE, lastError_);
  }
  result.ok = true;
  return result;
}

void Store::close() {
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool Store::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    lastError_ = message ? message : sqlite3_errstr(rc);
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

bool Store::prepareAll() {
  const auto prepare = [&](const std::string& sql, sqlite3_stmt*& into) {
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &into, nullptr) !=
        SQLITE_OK) {
      lastError_ = std::string("cannot prepare: ") + sqlite3_errmsg(db_);
      return false;
    }
    statements_.push_back(into);
    return true;
  };
  return prepare(
             "INSERT INTO samples(host_ms, utc, tint, tint_text, efc, holdover, holdover_s, "
             "tracked, visible, tfom, ffom, leap, validity, gps_utc, tunc_s, rollover_weeks, "
             "line_errors, receiver_errors) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
             "?18)",
             insertSample_) &&
         prepare("INSERT INTO events(host_ms, utc, kind, detail) VALUES(?1, ?2, ?3, ?4)",
                 insertEvent_) &&
         prepare(
             "INSERT INTO status_screens(host_ms, utc, text, synchronization, mode, latitude, "
             "longitude, height_m, health, unparsed_lines) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
             insertScreen_) &&
         prepare(
             "INSERT INTO satellites(screen_id, prn, elevation, azimuth, signal, tracked) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
             insertSatellite_) &&
         prepare("SELECT min(host_ms) FROM samples", oldestSample_) &&
         prepare(aggregateSql("id = ?1"), addToMinute_) &&
         prepare("INSERT INTO receiver(key, value) VALUES('" + std::string(kRawFromKey) +
                     "', ?1) ON CONFLICT(key) DO UPDATE SET value = max(CAST(value AS INTEGER), "
                     "CAST(excluded.value AS INTEGER))",
                 setRawFrom_) &&
         prepare("DELETE FROM samples WHERE host_ms < ?1", deleteFolded_) &&
         prepare("UPDATE status_screens SET text = NULL WHERE host_ms < ?1 AND text IS NOT NULL",
                 dropScreenText_) &&
         prepare("INSERT OR REPLACE INTO receiver(key, value) VALUES('name', ?1)", setName_);
}

// Schema 1 aggregated a minute only when its raw samples were folded; schema 2 keeps every
// minute current. The raw samples still held are added to their minutes once, and raw samples
// are complete only from the end of the last minute folded before.
bool Store::upgrade() {
  const std::string sql =
      "BEGIN IMMEDIATE;"
      "INSERT INTO receiver(key, value) SELECT '" +
      std::string(kRawFromKey) +
      "', (max(minute) + 60) * 1000 FROM minutes WHERE minute IS NOT NULL "
      "HAVING count(*) > 0;" +
      aggregateSql("1") + ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
  if (exec(sql.c_str())) return true;
  exec("ROLLBACK");
  return false;
}

bool Store::begin() {
  return exec("BEGIN IMMEDIATE");
}

StoreWrite Store::commitOrRollBack(bool ok) {
  if (ok && exec("COMMIT")) return StoreWrite::ok;
  if (!ok) lastError_ = sqlite3_errmsg(db_);
  // A full disk may already have rolled the transaction back.
  if (sqlite3_get_autocommit(db_) == 0) exec("ROLLBACK");
  return StoreWrite::refused;
}

bool Store::insertSample(const Sample& s) {
  sqlite3_stmt* q = insertSample_;
  sqlite3_bind_int64(q, 1, s.hostUtcMs);
  bindOptional(q, 2, s.receiverUtc);
  bindOptional(q, 3, s.tintSeconds);
  bindText(q, 4, s.tintText, true);
  bindOptional(q, 5, s.efcCounts);
  bindOptional(q, 6, s.holdover);
  bindOptional(q, 7, s.holdoverSeconds);
  bindOptional(q, 8, s.tracked);
  bindOptional(q, 9, s.visible);
  bindOptional(q, 10, s.tfom);
  bindOptional(q, 11, s.ffom);
  if (s.leap) {
    bindText(q, 12, std::string(1, *s.leap));
  } else {
    sqlite3_bind_null(q, 12);
  }
  bindOptional(q, 13, s.validity);
  bindOptional(q, 14, s.gpsMinusUtc);
  bindOptional(q, 15, s.holdoverUncertaintySeconds);
  sqlite3_bind_int(q, 16, s.rolloverWeeks);
  sqlite3_bind_int(q, 17, s.lineErrors);
  sqlite3_bind_int(q, 18, s.receiverErrors);
  return stepDone(q);
}

bool Store::insertEvent(const Event& e) {
  sqlite3_bind_int64(insertEvent_, 1, e.hostUtcMs);
  bindOptional(insertEvent_, 2, e.receiverUtc);
  bindText(insertEvent_, 3, e.kind);
  bindText(insertEvent_, 4, e.detail);
  return stepDone(insertEvent_);
}

bool Store::insertStatus(const Sample& s, const StatusScreen& screen) {
  sqlite3_stmt* q = insertScreen_;
  sqlite3_bind_int64(q, 1, s.hostUtcMs);
  bindOptional(q, 2, s.receiverUtc);
  bindText(q, 3, screen.text);
  bindText(q, 4, screen.synchronization, true);
  bindText(q, 5, screen.mode, true);
  bindOptional(q, 6, screen.latitudeDeg);
  bindOptional(q, 7, screen.longitudeDeg);
  bindOptional(q, 8, screen.heightM);
  bindText(q, 9, screen.health, true);
  sqlite3_bind_int(q, 10, screen.unparsedLines);
  if (!stepDone(q)) return false;
  const sqlite3_int64 screenId = sqlite3_last_insert_rowid(db_);
  for (const Satellite& sat : screen.satellites) {
    sqlite3_stmt* t = insertSatellite_;
    sqlite3_bind_int64(t, 1, screenId);
    sqlite3_bind_int(t, 2, sat.prn);
    bindOptional(t, 3, sat.elevation);
    bindOptional(t, 4, sat.azimuth);
    bindOptional(t, 5, sat.signal);
    sqlite3_bind_int(t, 6, sat.tracked ? 1 : 0);
    if (!stepDone(t)) return false;
  }
  return true;
}

StoreWrite Store::writeRound(const Round& round, const std::vector<Event>& events) {
  if (!begin()) return StoreWrite::refused;
  bool ok = insertSample(round.sample);
  if (ok) {
    // Kept current with every round, so that a long range is read from minutes alone.
    sqlite3_bind_int64(addToMinute_, 1, sqlite3_last_insert_rowid(db_));
    ok = stepDone(addToMinute_);
  }
  if (ok && round.status) ok = insertStatus(round.sample, *round.status);
  for (const Event& e : events) ok = ok && insertEvent(e);
  return commitOrRollBack(ok);
}

StoreWrite Store::writeEvents(const std::vector<Event>& events) {
  if (events.empty()) return StoreWrite::ok;
  if (!begin()) return StoreWrite::refused;
  bool ok = true;
  for (const Event& e : events) ok = ok && insertEvent(e);
  return commitOrRollBack(ok);
}

StoreWrite Store::setName(const std::string& name) {
  bindText(setName_, 1, name);
  return stepDone(setName_) ? StoreWrite::ok : StoreWrite::refused;
}

StoreWrite Store::fold(std::int64_t cutoffMs, std::int64_t spanMs, std::int64_t& folded) {
  folded = 0;
  if (sqlite3_step(oldestSample_) != SQLITE_ROW ||
      sqlite3_column_type(oldestSample_, 0) == SQLITE_NULL) {
    sqlite3_reset(oldestSample_);
    return StoreWrite::ok;
  }
  const std::int64_t oldest = sqlite3_column_int64(oldestSample_, 0);
  sqlite3_reset(oldestSample_);
  // Whole minutes only, so that a minute's raw samples are either all held or all gone.
  std::int64_t until = std::min(cutoffMs, oldest + spanMs);
  until -= until % 60000;
  if (until <= oldest) return StoreWrite::ok;
  if (!begin()) return StoreWrite::refused;
  sqlite3_bind_int64(deleteFolded_, 1, until);
  bool ok = stepDone(deleteFolded_);
  folded = sqlite3_changes64(db_);
  if (ok) {
    sqlite3_bind_int64(setRawFrom_, 1, until);
    ok = stepDone(setRawFrom_);
  }
  if (ok) {
    sqlite3_bind_int64(dropScreenText_, 1, until);
    ok = stepDone(dropScreenText_);
  }
  if (commitOrRollBack(ok) != StoreWrite::ok) {
    folded = 0;
    return StoreWrite::refused;
  }
  return StoreWrite::ok;
}

bool Store::forEachSample(std::int64_t fromMs, std::int64_t toMs,
                          const std::function<void(const Sample&)>& each) {
  // In the order the rounds were written, which the host's time is not once its clock has been
  // set back. The index on host time finds the first and last round of the range, and the table
  // is read between them in its own order, without sorting a month of rows.
  sqlite3_stmt* q = nullptr;
  const char* sql =
      "SELECT host_ms, utc, tint, tint_text, efc, holdover, holdover_s, tracked, visible, tfom, "
      "ffom, leap, validity, gps_utc, tunc_s, rollover_weeks, line_errors, receiver_errors "
      "FROM samples WHERE id BETWEEN (SELECT min(id) FROM samples WHERE host_ms >= ?1 AND "
      "host_ms < ?2) AND (SELECT max(id) FROM samples WHERE host_ms >= ?1 AND host_ms < ?2) "
      "AND +host_ms >= ?1 AND +host_ms < ?2 ORDER BY id";
  if (sqlite3_prepare_v2(db_, sql, -1, &q, nullptr) != SQLITE_OK) {
    lastError_ = sqlite3_errmsg(db_);
    return false;
  }
  sqlite3_bind_int64(q, 1, fromMs);
  sqlite3_bind_int64(q, 2, toMs);
  const auto integer = [&](int column) -> std::optional<std::int64_t> {
    if (sqlite3_column_type(q, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(q, column);
  };
  const auto real = [&](int column) -> std::optional<double> {
    if (sqlite3_column_type(q, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(q, column);
  };
  const auto small = [&](int column) -> std::optional<int> {
    const auto v = integer(column);
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
  };
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
    Sample s;
    s.hostUtcMs = sqlite3_column_int64(q, 0);
    s.receiverUtc = integer(1);
    s.tintSeconds = real(2);
    if (const unsigned char* text = sqlite3_column_text(q, 3))
      s.tintText = reinterpret_cast<const char*>(text);
    s.efcCounts = integer(4);
    if (const auto h = integer(5)) s.holdover = *h != 0;
    s.holdoverSeconds = real(6);
    s.tracked = small(7);
    s.visible = small(8);
    s.tfom = small(9);
    s.ffom = small(10);
    if (const unsigned char* leap = sqlite3_column_text(q, 11); leap && leap[0] != 0)
      s.leap = static_cast<char>(leap[0]);
    s.validity = small(12);
    s.gpsMinusUtc = small(13);
    s.holdoverUncertaintySeconds = real(14);
    s.rolloverWeeks = static_cast<int>(sqlite3_column_int(q, 15));
    s.lineErrors = sqlite3_column_int(q, 16);
    s.receiverErrors = sqlite3_column_int(q, 17);
    each(s);
  }
  if (rc != SQLITE_DONE) lastError_ = sqlite3_errmsg(db_);
  sqlite3_finalize(q);
  return rc == SQLITE_DONE;
}

std::string Store::name() {
  std::string value;
  sqlite3_stmt* q = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT value FROM receiver WHERE key = 'name'", -1, &q, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(q) == SQLITE_ROW) {
    if (const unsigned char* text = sqlite3_column_text(q, 0))
      value = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(q);
  return value;
}

}  // namespace tarn::daemon
