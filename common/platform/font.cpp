#include "common/platform/font.h"

namespace tarn::platform {

const std::array<Glyph, 256>& cp437Font() {
  static constexpr std::array<Glyph, 256> kFont{{
#include "cp437_font.inc"
  }};
  return kFont;
}

}  // namespace tarn::platform
