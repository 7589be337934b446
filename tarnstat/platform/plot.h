// The pictures: sigma(tau) on log-log axes with error bars, and the phase against time.
#pragma once

#include <string>
#include <vector>

#include "stability/analysis.h"

namespace tarn::stab {

enum class PlotFormat { png, svg };

// The format from the file name's ending, or nothing for an ending PLplot is not asked for here.
bool plotFormatFor(const std::string& path, PlotFormat& format);

// Both throw PlotError when the file cannot be written.
struct PlotError {
  std::string message;
};

void plotStability(const std::string& path, const Analysis& analysis, const std::string& title);
void plotPhase(const std::string& path, const std::vector<double>& phase, double tau0,
               const std::string& title);

}  // namespace tarn::stab
