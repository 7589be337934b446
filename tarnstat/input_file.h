// tarnstat's only contact with files it reads: a file in pieces through one of the readers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarn::stab {

enum class InputKind { column, z3801Log, database };

struct LoadedInput {
  InputKind kind = InputKind::column;
  std::vector<double> values;  // NaN where a sample is missing
  double tau0 = 1.0;
  bool tau0FromFile = false;
  std::size_t inserted = 0;    // missing samples put in where the times skip ahead
  std::size_t withoutPps = 0;  // z3801.log records or tarnd's rounds without a reading
  std::size_t dropped = 0;     // tarnd's rounds left out: their time repeats, goes back or is wild
};

// Errors opening or reading the file throw FileError; faults in its contents throw InputError.
struct FileError {
  std::string message;
  bool opening = false;  // the file could not be opened at all (as against read)
};

LoadedInput loadInput(const std::string& path, std::optional<double> tau0);

}  // namespace tarn::stab
