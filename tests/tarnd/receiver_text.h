// The receiver's own framing for tests that play it: replies with CR LF, then the prompt.
#pragma once

#include <string>

#include "common/time/time_code.h"

namespace tarn::test {

inline std::string withChecksum(const std::string& text) {
  return text + timeCodeChecksum(text);
}

// "T2" + date and time + figures and flags, with its checksum.
inline std::string t2(const std::string& yyyymmddhhmmss, const std::string& tflrv = "30000") {
  return withChecksum("T2" + yyyymmddhhmmss + tflrv);
}

inline std::string reply(const std::string& line) {
  return line + "\r\nscpi > ";
}

}  // namespace tarn::test
