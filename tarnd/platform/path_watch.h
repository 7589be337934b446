// A watch on the folder where the port's device or link appears, so that tarnd opens the line
// the moment udev makes the device (or the owner the link) instead of polling for it.
#pragma once

#include <string>

#include "common/non_copyable.h"

namespace tarn::platform {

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
