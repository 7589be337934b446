// tarnd's database as tarnstat's input: the raw samples' 1PPS time interval as phase. The file is
// opened read-only and never changed; a tarnd may be writing it at the same time. The schemas it
// knows, and the rounds in the order stored, are tarnd's store's own (tarnd/platform/schema.h,
// tarnd/platform/store_rounds.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tarnstat/input.h"

namespace tarn::stab {

// The longest phase record read from a database: two years of one-second rounds, 0.5 GB of phase.
// Rounds whose time lies beyond it are dropped, as a damaged time is.
inline constexpr std::size_t kLargestDatabaseSlots = 2 * 366 * 86'400;

// The rounds whose host time lies in the range, as tarnd export selects them. Throws FileError
// when the file cannot be opened or read, InputError when it is not tarnd's database, is of a
// newer schema, or holds no samples in the range.
LoadedInput loadDatabase(const std::string& path, const DatabaseRange& range,
                         std::optional<double> tau0);

}  // namespace tarn::stab
