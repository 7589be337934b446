// A receiver for tests: a pseudo-terminal linked as COM1 in a working directory, recording every
// byte a program sends and answering as a Z3801A does (no echo, replies ending CR LF, then the
// "scpi > " prompt).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/non_copyable.h"

namespace tarn::test {

struct ReceivedLine {
  std::string text;   // without its carriage return
  std::int64_t atNs;  // CLOCK_MONOTONIC when the carriage return arrived
};

class ReceiverDouble : NonCopyable {
 public:
  // For each command line received: the reply text (without framing), or nullopt for a command
  // that has none. The double adds CR LF and the prompt.
  using Responder = std::function<std::optional<std::string>(const std::string& command)>;

  explicit ReceiverDouble(const std::filesystem::path& dir, const std::string& name = "COM1");
  ~ReceiverDouble();

  // Answers every command with just the prompt unless set.
  void answer(Responder responder);
  // Answers nothing at all.
  void silence();
  // Writes raw bytes to the program.
  void send(const std::string& bytes);
  // Writes bytes at a serial line's pace (1,920 characters a second is 19200 bit/s with 7O1),
  // whether the program reads them or not, as a real receiver does.
  void sendAtLineRate(const std::string& bytes, int charactersPerSecond = 1920);
  // Closes the pseudo-terminal as an unplugged adapter does.
  void hangUp();

  // Everything received so far. Both first drain().
  std::string received() const;
  std::vector<ReceivedLine> lines() const;
  // Waits until every byte a program wrote before this call has been read and answered. A program
  // that has just ended may have left its last line in the pseudo-terminal, unread: a marker sent
  // through the slave behind it comes out of the master after it.
  bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the received command lines number at least count.
  bool waitForLines(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout) const;
  // Waits until a program has set the line to odd parity (its port is open), for a test that
  // must send before the program's first command: bytes sent earlier are flushed with the stale
  // input. A pseudo-terminal forces 8 bits without parity but keeps PARODD, which says it.
  bool waitForPortOpened(std::chrono::milliseconds timeout) const;

  const std::string& slavePath() const { return slavePath_; }

 private:
  void run();
  void take(char byte);

  int master_ = -1;
  int slaveHold_ = -1;
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::filesystem::path link_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::string partial_;
  std::vector<ReceivedLine> lines_;
  std::string heldMarker_;  // bytes that so far match the drain marker
  mutable std::uint64_t drainsSent_ = 0;
  std::uint64_t drainsSeen_ = 0;
  Responder responder_;
  bool silent_ = false;
  bool hungUp_ = false;
  std::thread thread_;
};

}  // namespace tarn::test
