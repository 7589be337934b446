// A session recorded in tarnsim's format (tarnsim/platform/recording.h) read as its lines: what
// the receiver was sent and what it sent, with their times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarn::test {

struct RecordedLine {
  std::int64_t ms = 0;
  bool toReceiver = false;  // '<': a command line the receiver was sent
  std::string bytes;
};

struct RecordedSession {
  std::filesystem::path path;
  std::string description;  // the first comment, after "tarnsim recording: "
  std::vector<RecordedLine> lines;
  std::string error;  // names the file and line; empty when it was read whole
};

RecordedSession readRecordedSession(const std::filesystem::path& path);

}  // namespace tarn::test
