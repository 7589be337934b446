#include "tests/support/process_stats.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tarn::test {

std::int64_t cpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  std::int64_t ns = 0;
  in >> ns;
  return ns;
}

namespace {

// A "Vm...:" line of /proc/PID/status, in KiB.
long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

}  // namespace

long peakRssKiB(pid_t pid) {
  return statusKiB(pid, "VmHWM:");
}

long residentKiB(pid_t pid) {
  return statusKiB(pid, "VmRSS:");
}

int openDescriptors(pid_t pid) {
  int n = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    (void)entry;
    ++n;
  }
  return n;
}

}  // namespace tarn::test
