// The rest of what tarnd needs from the system: its signals, and a watch on the folder where the
// port's device or link appears. The host's clocks are the shared ones.
#pragma once

#include <cstdint>
#include <string>

#include "common/non_copyable.h"
#include "common/platform/clock.h"

namespace tarn::platform {

enum class Signal { none, stop, reload };

// Blocks SIGTERM, SIGINT and SIGHUP and returns a descriptor that reads them; SIGPIPE and
// SIGXFSZ are ignored, so a closed pipe or a file-size limit fails a write instead of ending us.
int openSignals();
// The signals waiting on fd, the strongest first.
Signal readSignals(int fd);

// Watches the folder of path for an entry of path's name being created, moved in or changed
// (a device node that udev has just made readable); -1 when the folder cannot be watched.
class PathWatch : NonCopyable {
 public:
  PathWatch() = default;
  ~PathWatch() { close(); }

  void watch(const std::string& path);
  void close();
  int fd() const { return fd_; }
  // Reads what happened; true when the watched name appeared or changed.
  bool appeared();

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace tarn::platform
