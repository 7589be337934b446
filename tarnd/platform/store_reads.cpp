#include "tarnd/platform/store_reads.h"

#include <algorithm>

#include "tarnd/platform/store.h"

namespace tarn::daemon::web {

namespace {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db);
      s_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }
  const std::string& error() const { return error_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  std::string error_;
};

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// Host time from which every raw sample is still held; 0 while none has been folded.
std::int64_t rawFromMs(sqlite3* db) {
  Statement q(db, "SELECT CAST(value AS INTEGER) FROM receiver WHERE key = ?1");
  if (!q.get()) return 0;
  sqlite3_bind_text(q.get(), 1, kRawFromKey, -1, SQLITE_STATIC);
  return sqlite3_step(q.get()) == SQLITE_ROW ? sqlite3_column_int64(q.get(), 0) : 0;
}

}  // namespace

SeriesRead readSeries(sqlite3* db, const SeriesRequest& request, Downsampler& into) {
  SeriesRead result;
  const std::size_t n = request.fields.size();
  std::vector<Reading> values(n);

  // Every minute is aggregated as its rounds are written, so a point of a minute or more is
  // read from minutes alone: a month is 43,200 rows where its raw samples are 2.6 million. A
  // finer point needs the raw samples, and minutes only where those were folded away.
  const std::int64_t split =
      request.bucketMs >= 60'000
          ? request.range.toMs
          : std::clamp(rawFromMs(db), request.range.fromMs, request.range.toMs);

  if (split > request.range.fromMs) {
    // Each minute row stands for its samples, placed at the middle of its minute.
    std::string sql = "SELECT minute, samples";
    for (const int f : request.fields) {
      // Names from the fixed field table only, never from the request's text.
      const std::string name = kSeriesFields[f];
      sql.append(", ").append(name).append("_mean, ").append(name).append("_min, ");
      sql.append(name).append("_max, ").append(name).append("_n");
    }
    sql += " FROM minutes WHERE minute >= ?1 AND minute < ?2";
    Statement q(db, sql);
    if (!q.get()) {
      result.error = q.error();
      return result;
    }
    sqlite3_bind_int64(q.get(), 1, ceilDiv(request.range.fromMs - 59'999, 1000));
    sqlite3_bind_int64(q.get(), 2, ceilDiv(split, 1000));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      const std::int64_t start = sqlite3_column_int64(q.get(), 0) * 1000;
      std::int64_t t = std::max(start + 30'000, request.range.fromMs);
      t = std::min(t, request.range.toMs - 1);
      for (std::size_t i = 0; i < n; ++i) {
        const int c = 2 + static_cast<int>(i) * 4;
        Reading& r = values[i];
        r.count = sqlite3_column_int64(q.get(), c + 3);
        if (sqlite3_column_type(q.get(), c) == SQLITE_NULL) r.count = 0;
        if (r.count == 0) continue;
        r.mean = sqlite3_column_double(q.get(), c);
        r.min = sqlite3_column_double(q.get(), c + 1);
        r.max = sqlite3_column_double(q.get(), c + 2);
      }
      into.add(t, std::max<std::int64_t>(sqlite3_column_int64(q.get(), 1), 1), values);
      result.aggregated = true;
    }
    if (rc != SQLITE_DONE) {
      result.error = sqlite3_errmsg(db);
      return result;
    }
  }

  if (split < request.range.toMs) {
    std::string sql = "SELECT host_ms";
    for (const int f : request.fields) sql += std::string(", ") + kSeriesFields[f];
    sql += " FROM samples WHERE host_ms >= ?1 AND host_ms < ?2";
    Statement q(db, sql);
    if (!q.get()) {
      result.error = q.error();
      return result;
    }
    sqlite3_bind_int64(q.get(), 1, split);
    sqlite3_bind_int64(q.get(), 2, request.range.toMs);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
      for (std::size_t i = 0; i < n; ++i) {
        const int c = 1 + static_cast<int>(i);
        Reading& r = values[i];
        r.count = sqlite3_column_type(q.get(), c) == SQLITE_NULL ? 0 : 1;
        r.mean = r.min = r.max = sqlite3_column_double(q.get(), c);
      }
      into.add(sqlite3_column_int64(q.get(), 0), 1, values);
      result.raw = true;
    }
    if (rc != SQLITE_DONE) {
      result.error = sqlite3_errmsg(db);
      return result;
    }
  }
  result.ok = true;
  return result;
}

bool readEvents(sqlite3* db, const TimeRange& range, std::size_t limit, std::vector<Event>& out,
                bool& truncated, std::string& error) {
  truncated = false;
  Statement q(db,
              "SELECT host_ms, utc, kind, detail FROM events WHERE host_ms >= ?1 AND host_ms < ?2 "
              "ORDER BY host_ms DESC, id DESC LIMIT ?3");
  if (!q.get()) {
    error = q.error();
    return false;
  }
  sqlite3_bind_int64(q.get(), 1, range.fromMs);
  sqlite3_bind_int64(q.get(), 2, range.toMs);
  sqlite3_bind_int64(q.get(), 3, static_cast<sqlite3_int64>(limit) + 1);
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
    if (out.size() == limit) {
      truncated = true;
      continue;
    }
    Event e;
    e.hostUtcMs = sqlite3_column_int64(q.get(), 0);
    if (sqlite3_column_type(q.get(), 1) != SQLITE_NULL)
      e.receiverUtc = sqlite3_column_int64(q.get(), 1);
    if (const unsigned char* t = sqlite3_column_text(q.get(), 2))
      e.kind = reinterpret_cast<const char*>(t);
    if (const unsigned char* t = sqlite3_column_text(q.get(), 3))
      e.detail = reinterpret_cast<const char*>(t);
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    return false;
  }
  return true;
}

bool readLatestScreen(sqlite3* db, StatusScreen& screen, std::int64_t& hostMs) {
  Statement latest(db, "SELECT id, host_ms FROM status_screens ORDER BY id DESC LIMIT 1");
  if (!latest.get() || sqlite3_step(latest.get()) != SQLITE_ROW) return false;
  const sqlite3_int64 id = sqlite3_column_int64(latest.get(), 0);
  hostMs = sqlite3_column_int64(latest.get(), 1);
  Statement q(
      db,
      "SELECT prn, elevation, azimuth, signal, tracked FROM satellites WHERE screen_id = ?1 "
      "ORDER BY rowid");
  if (!q.get()) return false;
  sqlite3_bind_int64(q.get(), 1, id);
  const auto optional = [&](int c) -> std::optional<int> {
    if (sqlite3_column_type(q.get(), c) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int(q.get(), c);
  };
  screen = StatusScreen{};
  while (sqlite3_step(q.get()) == SQLITE_ROW) {
    Satellite s;
    s.prn = sqlite3_column_int(q.get(), 0);
    s.elevation = optional(1);
    s.azimuth = optional(2);
    s.signal = optional(3);
    s.tracked = sqlite3_column_int(q.get(), 4) != 0;
    screen.satellites.push_back(s);
  }
  return true;
}

}  // namespace tarn::daemon::web
