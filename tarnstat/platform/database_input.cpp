#include "tarnstat/platform/database_input.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "common/time/iso8601.h"
#include "stability/readers/input_error.h"
#include "stability/readers/round_grid.h"
#include "tarnd/platform/schema.h"
#include "tarnd/platform/store_rounds.h"
#include "tarnd/platform/store_sql.h"

namespace tarn::stab {

namespace {

using daemon::Connection;

// A fault of SQLite's: of the file's contents, or of reading it.
[[noreturn]] void sqliteFault(const std::string& path, const Connection& db, int rc) {
  const int primary = rc & 0xFF;
  const std::string why = db.isOpen() ? db.message() : daemon::resultText(rc);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_ERROR) {
    throw InputError(path, 0, why);
  }
  throw FileError{path + ": cannot read: " + why};
}

// tarnd's store has the same rule: a FIFO would hold the open for ever, a device would feed
// the read without end. A directory is left to fail when it is read.
void checkRegularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    throw FileError{path + ": not a regular file", true};
  }
}

// SQLite takes any empty or missing file for a database of its own; the header says whether it
// is one before SQLite is let near it.
void checkHeader(const std::string& path) {
  const daemon::FileHeader header = daemon::readFileHeader(path);
  if (header.openErrno != 0) {
    throw FileError{path + ": cannot open: " + std::strerror(header.openErrno), true};
  }
  if (header.readErrno != 0) {
    throw FileError{path + ": cannot read: " + std::strerror(header.readErrno)};
  }
  if (!header.sqlite) throw InputError(path, 0, "not a SQLite database");
}

std::int64_t pragma(const std::string& path, Connection& db,
                    int (*read)(Connection&, std::int64_t&)) {
  std::int64_t value = 0;
  const int rc = read(db, value);
  if (rc != SQLITE_OK) sqliteFault(path, db, rc);
  return value;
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
  checkRegularFile(path);
  checkHeader(path);
  Connection c;
  // Read-only: tarnstat never changes the file, and in WAL mode it reads beside a tarnd writing.
  const int opened = daemon::openDatabase(c, path, true);
  if (opened != SQLITE_OK) {
    throw FileError{
        path + ": cannot open: " + (c.isOpen() ? c.message() : daemon::resultText(opened)), true};
  }

  const std::int64_t applicationId = pragma(path, c, daemon::readApplicationId);
  if (applicationId != daemon::kApplicationId) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08llX", static_cast<unsigned long long>(applicationId));
    throw InputError(path, 0,
                     std::string("a SQLite database of another program (application_id ") + id +
                         "), not tarnd's");
  }
  const std::int64_t version = pragma(path, c, daemon::readSchemaVersion);
  if (version > daemon::kSchemaVersion) {
    throw InputError(path, 0,
                     "made by a newer tarnd (schema " + std::to_string(version) +
                         "); this tarnstat reads schemas " +
                         std::to_string(daemon::kOldestSchemaVersion) + " to " +
                         std::to_string(daemon::kSchemaVersion));
  }
  if (version < daemon::kOldestSchemaVersion) {
    throw InputError(path, 0,
                     "a tarnd database of an unknown schema (" + std::to_string(version) + ")");
  }

  // Every schema keeps the raw samples alike. The range is of the host's time, as tarnd export
  // selects it, so both pick the same rounds, and in the order tarnd stored them, as every
  // reader of rounds gives them.
  const std::int64_t fromMs = milliseconds(range.fromUtc, std::numeric_limits<std::int64_t>::min());
  const std::int64_t toMs = milliseconds(range.toUtc, std::numeric_limits<std::int64_t>::max());
  RoundGridBuilder rounds;
  std::int64_t firstHostMs = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastHostMs = std::numeric_limits<std::int64_t>::min();
  const daemon::RoundsRead read =
      daemon::readRounds(c, daemon::RoundRange{fromMs, toMs, 0},
                         std::string(daemon::kUtcColumn) + ", " + daemon::kTintColumn,
                         [&](const daemon::Statement& q) {
                           RoundRow row;
                           row.hostMs = q.integer(0);
                           row.receiverUtc = q.optionalInteger(1);
                           row.tint = q.optionalReal(2);
                           firstHostMs = std::min(firstHostMs, row.hostMs);
                           lastHostMs = std::max(lastHostMs, row.hostMs);
                           rounds.add(row);
                         });
  if (read.result != SQLITE_DONE) sqliteFault(path, c, read.result);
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
