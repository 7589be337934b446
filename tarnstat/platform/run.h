// tarnstat's run: the record read, prepared, analysed, reported on standard output and plotted;
// what was left out or went wrong is said on standard error, naming the file.
#pragma once

#include "tarnstat/options.h"

namespace tarn::stab {

// The exit status: 0, or a sysexits code for a wrong option value (known only once the record is
// read), bad data, an input that cannot be opened or read, or a plot that cannot be made.
int runAnalysis(const Options& options);

}  // namespace tarn::stab
