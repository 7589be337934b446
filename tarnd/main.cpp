// tarnd: the unattended monitor of an HP Z3801A GPS receiver.
#include <cstdlib>
#include <string>

#include "tarnd/options.h"
#include "tarnd/platform/export_command.h"
#include "tarnd/platform/service.h"

int main(int argc, char** argv) {
  const char* stateDirectory = std::getenv("STATE_DIRECTORY");
  const tarn::daemon::ParsedCommandLine parsed =
      tarn::daemon::parseCommandLine(argc, argv, stateDirectory ? stateDirectory : "");
  switch (parsed.action) {
    case tarn::daemon::ParsedCommandLine::Action::run:
      return tarn::daemon::runService(parsed.daemon);
    case tarn::daemon::ParsedCommandLine::Action::exportData:
      return tarn::daemon::runExport(parsed.exportOptions);
    case tarn::daemon::ParsedCommandLine::Action::exit:
      break;
  }
  return parsed.exitStatus;
}
