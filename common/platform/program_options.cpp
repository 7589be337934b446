#include "common/platform/program_options.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/licence.h"
#include "common/version.h"

namespace tarn {

namespace {

struct ProgramHelp {
  std::string_view name;
  std::string_view summary;
  std::string_view description;
};

// What the three programs do, in the words of their manual pages' NAME and DESCRIPTION.
constexpr std::array<ProgramHelp, 3> kPrograms{{
    {"tarnview", "Graphical status monitor for an HP Z3801A GPS-disciplined receiver.",
     "Polls six receiver values in rotation, shows them as readouts and strip charts\n"
     "in a window and writes them to z3801.log in the working directory.\n"
     "ESC or the window's close button ends it.\n"},
    {"tarnface", "Clock for an HP Z3801A GPS-disciplined receiver.",
     "Shows the receiver's UTC date and time, figures of merit, stability state and\n"
     "leap-second flag on an 80-column terminal. ESC ends it.\n"},
    {"tarnpeek", "Status terminal for an HP Z3801A GPS-disciplined receiver.",
     "Shows the receiver's full status report on an 80x50 terminal. ESC ends it.\n"},
}};

std::string helpText(std::string_view programName) {
  std::string text = "Usage: ";
  text.append(programName).append(" [--help | --version]\n");
  for (const ProgramHelp& program : kPrograms) {
    if (program.name != programName) continue;
    text.append(program.summary).append("\n\n").append(program.description).append("\n");
  }
  text.append(
      "Settings come from Z.SET in the working directory: the port (1 or 2), the speed\n"
      "in bit/s, the tick interval in seconds");
  if (programName == "tarnview") text.append(" and 1 for the debug rows");
  text.append(
      ".\n"
      "COM1 is the entry COM1 in the working directory when there is one (a link to\n"
      "/dev/ttyUSB0, say), otherwise /dev/ttyS0; COM2 is COM2 or /dev/ttyS1.\n"
      "\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "Any other argument is ignored. See ");
  text.append(programName).append("(1).\n");
  return text;
}

std::string versionText(std::string_view programName) {
  std::string text(programName);
  text.append(" (Tarnwick) ").append(kVersion).append("\n").append(kLicence);
  return text;
}

// A help text that did not arrive (a full disk, a closed pipe) is a failure the caller must see.
int writeAll(std::string_view programName, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(STDOUT_FILENO, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      std::string error(programName);
      error.append(": write error: ").append(std::strerror(done < 0 ? errno : EIO)).append("\n");
      [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, error.data(), error.size());
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

}  // namespace

std::optional<int> answerInfoOptions(std::string_view programName, int argc,
                                     const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") return writeAll(programName, helpText(programName));
    if (argument == "--version") return writeAll(programName, versionText(programName));
  }
  return std::nullopt;
}

}  // namespace tarn
