#include "common/program_end.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <type_traits>

namespace tarn {

std::string_view diskFailureMessage(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EROFS:
    case EPERM:
      return "Permission denied";
    case EISDIR:
      return "Path/File access error";
    case EIO:
      return "Device I/O error";
    case ENOMEDIUM:
      return "Disk not ready";
    default:
      return "Disk-media error";
  }
}

void endProgram() {
  throw ProgramEnd{};
}

void fatalError(std::string_view message, Location location) {
  throw FatalError{std::string(message), location};
}

std::string fatalReport(std::string_view message, std::string_view programName, Location location) {
  std::array<char, 16> address{};
  std::snprintf(address.data(), address.size(), "%04X:%04X", location.segment, location.offset);
  std::string report = "\r\n";
  report.append(message).append(" in module ").append(programName);
  report.append(" at address ").append(address.data()).append("\r\n");
  return report;
}

namespace {

template <typename F>
void call(const F& action) {
  if constexpr (std::is_constructible_v<bool, F>) {
    if (!action) return;
  }
  // The end sequence must run to its last step even when a closing action fails in turn.
  try {
    action();
  } catch (...) {
  }
}

void writeOut(std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(STDOUT_FILENO, text.data(), text.size());
    if (done <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

}  // namespace

int runProgram(const EndActions& actions, const std::function<void()>& body) {
  const auto onScreen = [&](std::string_view text) {
    if (actions.writeOnScreen) {
      call([&] { actions.writeOnScreen(text); });
    } else {
      writeOut(text);
    }
  };
  try {
    body();
    call(actions.markEnding);
    call(actions.closeFiles);
    call(actions.restoreScreen);
  } catch (const ProgramEnd&) {
    call(actions.markEnding);
    call(actions.closeFiles);
    call(actions.restoreScreen);
  } catch (const FatalError& failure) {
    call(actions.markEnding);
    const std::string report = fatalReport(failure.message, actions.programName, failure.location);
    onScreen(report);
    call(actions.closeFiles);
    if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
      onScreen("\r\nHit any key to return to system");
      call(actions.awaitKey);
      onScreen("\r\n");
    }
    bool transient = false;
    call([&] { transient = actions.screenIsTransient && actions.screenIsTransient(); });
    call(actions.restoreScreen);
    if (transient) writeOut(report);
  }
  return 0;
}

}  // namespace tarn
