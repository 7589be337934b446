// Sessions with a receiver as text: what came in and what went out, with times, so that a
// session can be kept under tests/data and played back.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tarn::sim {

// "\r", "\n", "\\", "\xHH" for bytes that are not printable ASCII.
std::string escapeBytes(const std::string& bytes);
// nullopt when text holds an escape escapeBytes does not write (or a lone backslash at its end);
// badAt, when given, is then where that escape starts.
std::optional<std::string> unescapeBytes(const std::string& text, std::size_t* badAt = nullptr);

class Recorder {
 public:
  bool open(const std::string& path, const std::string& description);
  void received(std::int64_t ms, const std::string& bytes) { write(ms, '<', bytes); }
  void sent(std::int64_t ms, const std::string& bytes) { write(ms, '>', bytes); }

 private:
  void write(std::int64_t ms, char direction, const std::string& bytes);
  std::ofstream out_;
};

// A recording as answers: for the k-th command line received, the chunks that were sent after it
// (until the next command), with their delays from the command in milliseconds.
struct ReplayChunk {
  std::int64_t delayMs;
  std::string bytes;
};
struct Replay {
  std::vector<ReplayChunk> beforeFirstCommand;
  std::vector<std::vector<ReplayChunk>> afterCommand;
};

// 0 when loaded; else a sysexits code, EX_NOINPUT when the file cannot be opened and EX_DATAERR
// when a line is not "<ms> <|> <bytes>" with the escapes escapeBytes writes (lines starting with
// # are comments), and error names the file (and the line).
int loadReplay(const std::string& path, Replay& replay, std::string& error);

}  // namespace tarn::sim
