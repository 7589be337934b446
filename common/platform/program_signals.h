// The signals a program answers: SIGTERM, SIGHUP and SIGINT end it in order, as ESC does;
// SIGUSR1 asks for a screen dump. Taken through a descriptor, so that they wake the one wait and
// never interrupt a step half done.
#pragma once

#include "common/non_copyable.h"

namespace tarn::platform {

class ProgramSignals : NonCopyable {
 public:
  ProgramSignals() = default;
  ~ProgramSignals() { close(); }

  void open();
  // Closes the descriptor. The signals stay blocked, so that one arriving during the end
  // sequence cannot cut it short.
  void close();
  // Readable when a signal has come, or -1.
  int fd() const { return fd_; }
  // A termination signal has come (and stays come).
  bool terminating();
  // True once after each screen-dump request.
  bool takeDumpRequest();

 private:
  void take();

  int fd_ = -1;
  bool terminating_ = false;
  bool dump_ = false;
};

}  // namespace tarn::platform
