#include "tarnsim/platform/link.h"

#include <filesystem>
#include <regex>
#include <system_error>

namespace tarn::sim {

namespace {

bool isPseudoTerminalPath(const std::string& target) {
  static const std::regex pts("/dev/pts/[0-9]+");
  return std::regex_match(target, pts);
}

}  // namespace

bool claimLink(const std::string& name, const std::string& slave, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  const fs::file_status status = fs::symlink_status(name, failure);
  if (fs::exists(status)) {
    if (!fs::is_symlink(status)) {
      error = name + " already exists and is not a link; tarnsim leaves it alone (use --link NAME)";
      return false;
    }
    const std::string target = fs::read_symlink(name, failure).string();
    // A stale link whose pseudo-terminal number came back to this very simulator.
    if (!failure && target == slave) return true;
    std::error_code missing;
    const bool stale =
        !failure && isPseudoTerminalPath(target) && !fs::exists(fs::status(target, missing));
    if (!stale) {
      error = name + " already exists as a link to " + target +
              (isPseudoTerminalPath(target) ? ", a pseudo-terminal in use" : "") +
              "; tarnsim leaves it alone (remove it, or use --link NAME)";
      return false;
    }
    fs::remove(name, failure);
  }
  fs::create_symlink(slave, name, failure);
  if (failure) {
    error = "cannot create " + name + ": " + failure.message();
    return false;
  }
  return true;
}

void releaseLink(const std::string& name, const std::string& slave) {
  std::error_code failure;
  if (std::filesystem::read_symlink(name, failure).string() == slave && !failure)
    std::filesystem::remove(name, failure);
}

}  // namespace tarn::sim
