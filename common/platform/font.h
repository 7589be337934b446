// The 8 x 16 code page 437 glyphs, compiled in from GNU Unifont.
#pragma once

#include <array>
#include <cstdint>

namespace tarn::platform {

using Glyph = std::array<std::uint8_t, 16>;  // one byte a pixel row, bit 7 leftmost

const std::array<Glyph, 256>& cp437Font();

}  // namespace tarn::platform
