// Times on the command line as tarnd's export takes them: "2026-03-01", "2026-03-01T12:00",
// "2026-03-01T12:00:00Z" (a blank may stand for the T) or seconds since 1970 as "@1772366400".
// Bare digits are refused: "20260301" is also ISO 8601's basic form of a date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/civil_time.h"

namespace tarn::stab {

// Seconds since 1970-01-01 00:00 UTC, or nothing when the text is none of the forms.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

}  // namespace tarn::stab
