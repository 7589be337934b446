// Numbers under the masks "+########", "+####.#", "##" and "#": fixed width, sign and decimals,
// and a "%" form for a value that does not fit.
#pragma once

#include <string>
#include <string_view>

#include "common/display.h"

namespace tarn {

// A double-precision value writes its exponent with D, a single-precision one with E.
std::string formatMasked(std::string_view mask, double value);
std::string formatMasked(std::string_view mask, float value);

// Writes the masked text at the cursor, byte by byte and without the fit rule, then a line end
// when asked.
void writeMasked(Display& display, std::string_view mask, double value, bool lineEnd = false);
void writeMasked(Display& display, std::string_view mask, float value, bool lineEnd = false);

}  // namespace tarn
