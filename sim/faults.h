// Faults the simulated receiver can be asked for, to test how the programs cope with a bad line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarn::sim {

enum class FaultKind {
  garbage,   // printable and control junk between replies
  highBit,   // bytes 128-255 between replies
  cut,       // replies cut off mid-line, without their line end
  longLine,  // once: a line of 100,000 characters without a carriage return
  flood,     // once: 4,096 bytes at once, faster than the programs read 512
  silence,   // stops answering
  hangUp,    // closes the pseudo-terminal, as an unplugged adapter does, and ends
};

struct Fault {
  FaultKind kind;
  // The fault starts once this many command lines have been received.
  int afterCommands = 0;
};

// "garbage", "cut@12", ...; nullopt for an unknown kind.
std::optional<Fault> parseFault(const std::string& text);

}  // namespace tarn::sim
