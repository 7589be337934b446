// Any double (and its single-precision rounding) under each mask: the text has the mask's width or
// starts with "%".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/masked.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return 0;
  double value = 0;
  std::memcpy(&value, data, sizeof value);
  for (const char* mask : {"+########", "+####.#", "##", "#"}) {
    for (const std::string& text :
         {tarn::formatMasked(mask, value), tarn::formatMasked(mask, static_cast<float>(value))}) {
      if (text.empty()) std::abort();
      if (text[0] != '%' && text.size() != std::strlen(mask)) std::abort();
    }
  }
  return 0;
}
