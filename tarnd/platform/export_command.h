// "tarnd export": the stored samples on standard output.
#pragma once

#include "tarnd/options.h"

namespace tarn::daemon {

int runExport(const ExportOptions& options);

}  // namespace tarn::daemon
