#include "sim/faults.h"

#include <map>

namespace tarn::sim {

std::optional<Fault> parseFault(const std::string& text) {
  static const std::map<std::string, FaultKind> kinds{
      {"garbage", FaultKind::garbage}, {"highbit", FaultKind::highBit},
      {"cut", FaultKind::cut},         {"longline", FaultKind::longLine},
      {"flood", FaultKind::flood},     {"silence", FaultKind::silence},
      {"hangup", FaultKind::hangUp}};
  const std::size_t at = text.find('@');
  const auto kind = kinds.find(text.substr(0, at));
  if (kind == kinds.end()) return std::nullopt;
  Fault fault{kind->second, 0};
  if (at != std::string::npos) {
    try {
      fault.afterCommands = std::stoi(text.substr(at + 1));
    } catch (...) {
      return std::nullopt;
    }
  }
  return fault;
}

}  // namespace tarn::sim
