#include "tarnd/platform/store_reads.h"

#include <sqlite3.h>

#include <algorithm>

#include "tarnd/platform/schema.h"
#include "tarnd/platform/store_rounds.h"

namespace tarn::daemon::web {

namespace {

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// Host time from which every raw sample is still held; 0 while none has been folded.
std::int64_t rawFromMs(Connection& db) {
  Statement q(db, "SELECT CAST(value AS INTEGER) FROM receiver WHERE key = ?1");
  if (!q.ok()) return 0;
  q.bind(1, std::string_view(kRawFromKey));
  return q.step() == SQLITE_ROW ? q.integer(0) : 0;
}

}  // namespace

SeriesRead readSeries(Connection& db, const SeriesRequest& request, Downsampler& into) {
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
    if (!q.ok()) {
      result.error = q.error();
      return result;
    }
    q.bind(1, ceilDiv(request.range.fromMs - 59'999, 1000));
    q.bind(2, ceilDiv(split, 1000));
    int rc = SQLITE_ROW;
    while ((rc = q.step()) == SQLITE_ROW) {
      const std::int64_t start = q.integer(0) * 1000;
      std::int64_t t = std::max(start + 30'000, request.range.fromMs);
      t = std::min(t, request.range.toMs - 1);
      for (std::size_t i = 0; i < n; ++i) {
        const int c = 2 + static_cast<int>(i) * 4;
        Reading& r = values[i];
        r.count = q.integer(c + 3);
        if (q.isNull(c)) r.count = 0;
        if (r.count == 0) continue;
        r.mean = q.real(c);
        r.min = q.real(c + 1);
        r.max = q.real(c + 2);
      }
      into.add(t, std::max<std::int64_t>(q.integer(1), 1), values);
      result.aggregated = true;
    }
    if (rc != SQLITE_DONE) {
      result.error = db.message();
      return result;
    }
  }

  if (split < request.range.toMs) {
    std::string columns;
    for (const int f : request.fields)
      columns.append(columns.empty() ? "" : ", ").append(kSeriesFields[f]);
    const RoundsRead read =
        readRounds(db, RoundRange{split, request.range.toMs, 0}, columns, [&](const Statement& q) {
          for (std::size_t i = 0; i < n; ++i) {
            const int c = 1 + static_cast<int>(i);
            Reading& r = values[i];
            r.count = q.isNull(c) ? 0 : 1;
            r.mean = r.min = r.max = q.real(c);
          }
          into.add(q.integer(0), 1, values);
          result.raw = true;
        });
    if (read.result != SQLITE_DONE) {
      result.error = db.message();
      return result;
    }
  }
  result.ok = true;
  return result;
}

bool readEvents(Connection& db, const TimeRange& range, std::size_t limit, std::vector<Event>& out,
                bool& truncated, std::string& error) {
  truncated = false;
  Statement q(db,
              "SELECT host_ms, utc, kind, detail FROM events WHERE host_ms >= ?1 AND host_ms < ?2 "
              "ORDER BY host_ms DESC, id DESC LIMIT ?3");
  if (!q.ok()) {
    error = q.error();
    return false;
  }
  q.bind(1, range.fromMs);
  q.bind(2, range.toMs);
  q.bind(3, static_cast<std::int64_t>(limit) + 1);
  int rc = SQLITE_ROW;
  while ((rc = q.step()) == SQLITE_ROW) {
    if (out.size() == limit) {
      truncated = true;
      continue;
    }
    Event e;
    e.hostUtcMs = q.integer(0);
    e.receiverUtc = q.optionalInteger(1);
    if (const char* t = q.text(2)) e.kind = t;
    if (const char* t = q.text(3)) e.detail = t;
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) {
    error = db.message();
    return false;
  }
  return true;
}

bool readLatestScreen(Connection& db, StatusScreen& screen, std::int64_t& hostMs) {
  Statement latest(db, "SELECT id, host_ms FROM status_screens ORDER BY id DESC LIMIT 1");
  if (!latest.ok() || latest.step() != SQLITE_ROW) return false;
  const std::int64_t id = latest.integer(0);
  hostMs = latest.integer(1);
  Statement q(
      db,
      "SELECT prn, elevation, azimuth, signal, tracked FROM satellites WHERE screen_id = ?1 "
      "ORDER BY rowid");
  if (!q.ok()) return false;
  q.bind(1, id);
  const auto optional = [&](int c) -> std::optional<int> {
    if (q.isNull(c)) return std::nullopt;
    return static_cast<int>(q.integer(c));
  };
  screen = StatusScreen{};
  while (q.step() == SQLITE_ROW) {
    Satellite s;
    s.prn = static_cast<int>(q.integer(0));
    s.elevation = optional(1);
    s.azimuth = optional(2);
    s.signal = optional(3);
    s.tracked = q.integer(4) != 0;
    screen.satellites.push_back(s);
  }
  return true;
}

}  // namespace tarn::daemon::web
