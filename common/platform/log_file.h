// z3801.log: created empty at every start, written a whole line at a time so that a killed
// program loses at most the record in progress.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/non_copyable.h"

namespace tarn {

class LogFile : NonCopyable {
 public:
  LogFile() = default;
  ~LogFile() {
    try {
      close();
    } catch (...) {
    }
  }

  // Creates or empties path; refusals end the program through fatalError.
  void open(const std::string& path);
  // Writes text and CR LF as one whole line: a line cut off by a full disk is taken back.
  void appendLine(std::string_view text);
  void close();

 private:
  void writeOut();

  int fd_ = -1;
  bool regular_ = false;
  // Bytes of complete lines in the file.
  off_t written_ = 0;
  std::string pending_;
};

}  // namespace tarn
