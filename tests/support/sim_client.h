// tarnsim as the programs meet it: started in a working directory, and a client on its COM1.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/non_copyable.h"
#include "tests/support/program_run.h"

namespace tarn::test {

class SimulatedReceiver : NonCopyable {
 public:
  SimulatedReceiver(const std::filesystem::path& dir, std::vector<std::string> arguments);
  // Ends it as a user does, with SIGTERM, so that it removes its link.
  ~SimulatedReceiver();
  ProgramRun& process() { return *run_; }

 private:
  std::unique_ptr<ProgramRun> run_;
};

// The program's side of the line: raw, sends command lines, reads what comes back.
class SimClient : NonCopyable {
 public:
  explicit SimClient(const std::filesystem::path& port);
  ~SimClient();

  void send(const std::string& command);  // adds the CR
  // Reads until the received text ends with one of the endings, or the timeout; returns it all.
  std::string readUntil(const std::vector<std::string>& endings, std::chrono::milliseconds timeout);
  // Reads until done says the text received so far is complete, the far end hangs up, or the
  // timeout; returns it all.
  std::string readUntil(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds timeout);
  // Reads whatever arrives within the time.
  std::string readFor(std::chrono::milliseconds time);
  // A command and its answer, up to and including the prompt that follows it (its trailing blank
  // may come late: it is waited for).
  std::string ask(const std::string& command,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(2500));
  // True once the far end has gone (a read gives 0 or EIO).
  bool hungUp() const { return hungUp_; }

 private:
  int fd_ = -1;
  bool hungUp_ = false;
  std::string carried_;
};

}  // namespace tarn::test
