// Any bytes as a Z.SET file, and as text for the number reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/program_end.h"
#include "common/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tarn::leadingNumber(bytes);
  for (const int items : {3, 4}) {
    try {
      (void)tarn::parseSettings(bytes, items);
    } catch (const tarn::FatalError&) {
    }
  }
  return 0;
}
