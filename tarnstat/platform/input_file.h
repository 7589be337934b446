// tarnstat's only contact with files it reads: a file in pieces through one of the readers.
#pragma once

#include <optional>
#include <string>

#include "tarnstat/input.h"

namespace tarn::stab {

LoadedInput loadInput(const std::string& path, std::optional<double> tau0);

}  // namespace tarn::stab
