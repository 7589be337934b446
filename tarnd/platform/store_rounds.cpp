#include "tarnd/platform/store_rounds.h"

#include <sqlite3.h>

#include <string>

#include "tarnd/platform/schema.h"

namespace tarn::daemon {

namespace {

// Ends the read transaction begun for the reader, however it leaves.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& db) : db_(db) {
    std::string error;
    if (!db_.inTransaction()) {
      result_ = db_.exec("BEGIN", error);
      began_ = result_ == SQLITE_OK;
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    std::string error;
    if (began_) db_.exec("COMMIT", error);
  }
  int result() const { return result_; }

 private:
  Connection& db_;
  int result_ = SQLITE_OK;
  bool began_ = false;
};

}  // namespace

RoundsRead readRounds(Connection& db, const RoundRange& range, const std::string& columns,
                      const std::function<void(const Statement&)>& each) {
  RoundsRead read;
  const ReadTransaction transaction(db);
  if (transaction.result() != SQLITE_OK) {
    read.result = transaction.result();
    return read;
  }
  const std::string inRange = std::string(" +") + kHostMsColumn + " >= ?1 AND +" + kHostMsColumn +
                              " < ?2 AND id BETWEEN ?3 AND ?4";
  const auto failed = [&](int rc) {
    read.result = rc;
    return read;
  };

  std::int64_t firstId = std::numeric_limits<std::int64_t>::min();
  std::int64_t lastId = std::numeric_limits<std::int64_t>::max();
  if (range.fromMs != std::numeric_limits<std::int64_t>::min() ||
      range.toMs != std::numeric_limits<std::int64_t>::max()) {
    Statement ids(db, std::string("SELECT min(id), max(id) FROM ") + kSamplesTable + " WHERE " +
                          kHostMsColumn + " >= ?1 AND " + kHostMsColumn + " < ?2");
    if (!ids.ok()) return failed(ids.result());
    ids.bind(1, range.fromMs);
    ids.bind(2, range.toMs);
    const int rc = ids.step();
    if (rc != SQLITE_ROW) return failed(rc);
    if (ids.isNull(0)) {
      read.result = SQLITE_DONE;
      return read;
    }
    firstId = ids.integer(0);
    lastId = ids.integer(1);
  }

  if (range.newest > 0) {
    // The round before the newest ones, if there is one: the read starts after it.
    Statement before(db, std::string("SELECT id FROM ") + kSamplesTable + " WHERE" + inRange +
                             " ORDER BY id DESC LIMIT 1 OFFSET ?5");
    if (!before.ok()) return failed(before.result());
    before.bind(1, range.fromMs);
    before.bind(2, range.toMs);
    before.bind(3, firstId);
    before.bind(4, lastId);
    before.bind(5, static_cast<std::int64_t>(range.newest));
    const int rc = before.step();
    if (rc == SQLITE_ROW) {
      read.truncated = true;
      firstId = before.integer(0) + 1;
    } else if (rc != SQLITE_DONE) {
      return failed(rc);
    }
  }

  std::string sql = std::string("SELECT ") + kHostMsColumn;
  if (!columns.empty()) sql += ", " + columns;
  sql += std::string(" FROM ") + kSamplesTable + " WHERE" + inRange + " ORDER BY id";
  Statement rows(db, sql);
  if (!rows.ok()) return failed(rows.result());
  rows.bind(1, range.fromMs);
  rows.bind(2, range.toMs);
  rows.bind(3, firstId);
  rows.bind(4, lastId);
  int rc = SQLITE_ROW;
  while ((rc = rows.step()) == SQLITE_ROW) each(rows);
  read.result = rc;
  return read;
}

}  // namespace tarn::daemon
