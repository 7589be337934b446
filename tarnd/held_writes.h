// Everything the service records passes through here on its way to the database: rounds and
// events are held, oldest first, for as long as the database refuses them (a full disk, a
// read-only remount), so that polling goes on and nothing is lost that memory can keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnd/sample.h"

namespace tarn::daemon {

// One transaction: a round with the events it gave, or events alone.
struct HeldWrite {
  std::optional<Round> round;
  std::vector<Event> events;
};

// What one attempt to write the held rounds came to.
struct HeldFlush {
  bool refusedFirst = false;  // the database has just begun to refuse: worth one message
  bool roundWritten = false;  // a round reached the database
  // The database takes writes again after refusing them: what the "storage recovered" event
  // (already held, written next) says.
  std::optional<std::string> recovered;
};

class HeldWrites {
 public:
  // A day at one round a second is about 20 MB; an hour keeps well inside the memory budget.
  static constexpr std::size_t kDefaultLimit = 3600;
  // While refused, the database is tried again this often, besides at every round.
  static constexpr std::int64_t kRetryNs = 1'000'000'000;

  explicit HeldWrites(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // Beyond the limit the oldest is dropped, and counted for the event that ends the refusal.
  void hold(HeldWrite write);
  // Writes the oldest first through store (true when the database took it) until one is
  // refused or none is left. nowMs, the host's UTC, dates a refusal and the recovery's event.
  HeldFlush flush(const std::function<bool(const HeldWrite&)>& store, std::int64_t nowMs);

  // The database refused the last write.
  bool refused() const { return refusedSinceMs_.has_value(); }
  std::size_t size() const { return held_.size(); }
  // Dropped since the refusal began.
  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t limit_;
  std::deque<HeldWrite> held_;
  std::optional<std::int64_t> refusedSinceMs_;
  std::size_t dropped_ = 0;
};

}  // namespace tarn::daemon
