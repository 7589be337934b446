#include "tests/web/web_run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/platform/clock.h"

namespace tarn::test {

WebRun::WebRun(std::vector<std::string> simArguments, std::vector<std::string> daemonArguments) {
  std::vector<std::string> arguments = {"--listen", "127.0.0.1:0"};
  for (std::string& a : daemonArguments) arguments.push_back(std::move(a));
  run_ = std::make_unique<DaemonWithSim>(std::move(simArguments), std::move(arguments));
  ProgramRun& tarnd = run_->process();
  if (!tarnd.waitForOutput("/\n", std::chrono::seconds(5)))
    throw std::runtime_error("tarnd did not start its server: " + tarnd.output());
  const std::string out = tarnd.output();
  const std::size_t at = out.find("serving http://");
  if (at == std::string::npos) throw std::runtime_error("tarnd serves nothing: " + out);
  const std::size_t start = at + 15;
  address_ = out.substr(start, out.find('/', start) - start);
}

std::optional<HttpReply> WebRun::get(const std::string& target) {
  return httpGet(address_, target);
}

bool WebRun::waitForNow(const std::string& needle, std::chrono::milliseconds timeout) {
  const std::int64_t end = platform::monotonicNs() + timeout.count() * 1'000'000;
  for (;;) {
    const auto reply = get("/api/now");
    if (reply && reply->body.find(needle) != std::string::npos) return true;
    if (platform::monotonicNs() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

GroupRun::GroupRun(const std::filesystem::path& dir, const std::string& commandLine) {
  RunOptions options;
  options.workingDirectory = dir;
  options.console = Console::nullInput;  // a session, so a process group, of its own
  options.arguments = {"-c", "exec " + commandLine};
  run_ = std::make_unique<ProgramRun>("/bin/sh", options);
}

GroupRun::~GroupRun() {
  ::kill(-run_->pid(), SIGKILL);
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    std::string candidate = dir;
    candidate.append("/").append(name);
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    rest = rest.substr(colon + 1);
  }
  return "";
}

}  // namespace tarn::test
