// The SQLite database: the schema, opening with the checks that keep tarnd from writing into a
// file that is not its own, one transaction per round, and folding old raw samples.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnd/sample.h"

namespace tarn::daemon {

inline constexpr int kSchemaVersion = 2;
// In the receiver table: host UTC in milliseconds from which every raw sample is still held;
// absent while none has been folded.
inline constexpr const char* kRawFromKey = "raw_from_ms";
inline constexpr int kApplicationId = 0x5441524E;  // "TARN"

struct StoreOpen {
  bool ok = false;
  int exitStatus = 0;     // a sysexits code when not ok
  std::string error;      // names the file
  bool upgraded = false;  // brought up from an earlier schema just now
};

enum class StoreWrite { ok, refused };

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { close(); }

  // Creates the database when there is none; refuses, naming path, one that is not a SQLite
  // database, belongs to another program, was made by a newer tarnd, is corrupt, or is held by
  // another tarnd. readOnly: for export, nothing is created or changed.
  StoreOpen open(const std::string& path, bool readOnly = false);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // The round and its events in one transaction; refused (nothing written) when the disk fails.
  StoreWrite writeRound(const Round& round, const std::vector<Event>& events);
  StoreWrite writeEvents(const std::vector<Event>& events);
  // Folds the oldest raw samples with host time before cutoffMs, at most spanMs of them: they
  // are dropped, since every round is added to its one-minute aggregate as it is written, and so
  // is status-screen text as old. folded is the samples folded.
  StoreWrite fold(std::int64_t cutoffMs, std::int64_t spanMs, std::int64_t& folded);
  // Records the receiver's name; shown by export.
  StoreWrite setName(const std::string& name);

  // The raw samples with host time in [fromMs, toMs), in the order they were written; false on
  // a read error.
  bool forEachSample(std::int64_t fromMs, std::int64_t toMs,
                     const std::function<void(const Sample&)>& each);
  std::string name();

  sqlite3* handle() const { return db_; }
  const std::string& lastError() const { return lastError_; }

 private:
  bool exec(const char* sql);
  bool prepareAll();
  bool upgrade();
  bool insertSample(const Sample& s);
  bool insertEvent(const Event& e);
  bool insertStatus(const Sample& s, const StatusScreen& screen);
  bool begin();
  StoreWrite commitOrRollBack(bool ok);

  sqlite3* db_ = nullptr;
  int lockFd_ = -1;
  std::string path_;
  std::string lastError_;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt* insertSample_ = nullptr;
  sqlite3_stmt* insertEvent_ = nullptr;
  sqlite3_stmt* insertScreen_ = nullptr;
  sqlite3_stmt* insertSatellite_ = nullptr;
  sqlite3_stmt* oldestSample_ = nullptr;
  sqlite3_stmt* addToMinute_ = nullptr;
  sqlite3_stmt* setRawFrom_ = nullptr;
  sqlite3_stmt* deleteFolded_ = nullptr;
  sqlite3_stmt* dropScreenText_ = nullptr;
  sqlite3_stmt* setName_ = nullptr;
};

// The aggregated fields: each has mean, min, max and a count in the minutes table.
inline constexpr const char* kAggregatedFields[] = {"tint",    "efc",  "holdover_s", "tracked",
                                                    "visible", "tfom", "ffom"};

}  // namespace tarn::daemon
