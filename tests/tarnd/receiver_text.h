// The receiver's own framing for tests that play it: replies with CR LF, then the prompt.
#pragma once

#include <cstdio>
#include <string>

namespace tarn::test {

inline std::string withChecksum(const std::string& text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return text + hex;
}

// "T2" + date and time + figures and flags, with its checksum.
inline std::string t2(const std::string& yyyymmddhhmmss, const std::string& tflrv = "30000") {
  return withChecksum("T2" + yyyymmddhhmmss + tflrv);
}

inline std::string reply(const std::string& line) {
  return line + "\r\nscpi > ";
}

}  // namespace tarn::test
