// tarnd with its web view against tarnsim in a temporary folder, and the real programs a test
// starts beside it (Prometheus, Chromium): each in a process group of its own that is killed
// whole when the test ends, passed or failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/non_copyable.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_client.h"
#include "tests/support/temp_dir.h"
#include "tests/tarnd/daemon_run.h"
#include "tests/tarnd/daemon_with_sim.h"
#include "tests/web/http_get.h"

namespace tarn::test {

class WebRun {
 public:
  WebRun(std::vector<std::string> simArguments, std::vector<std::string> daemonArguments = {});
  TempDir& dir() { return run_->dir(); }
  DaemonRun& daemon() { return run_->tarnd(); }
  SimulatedReceiver& sim() { return run_->sim(); }
  const std::string& address() const { return address_; }  // "127.0.0.1:PORT"
  std::optional<HttpReply> get(const std::string& target);
  // Polls /api/now until the predicate holds on its body, or the time is up.
  bool waitForNow(const std::string& needle, std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<DaemonWithSim> run_;
  std::string address_;
};

// A program run in a process group of its own, killed as a group on destruction (Chromium's
// renderers and zygote with it). Runs through /bin/sh so that standard output and standard
// error can go to files of their own.
class GroupRun : NonCopyable {
 public:
  GroupRun(const std::filesystem::path& dir, const std::string& commandLine);
  ~GroupRun();
  ProgramRun& process() { return *run_; }

 private:
  std::unique_ptr<ProgramRun> run_;
};

// A shell word.
std::string quoted(const std::string& text);

// Where a program is, or empty when it is not installed.
std::string findProgram(const std::string& name);

}  // namespace tarn::test
