// The licence lines every program prints after its version line, so that the six programs
// cannot come to say different things about the terms they are under.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// Each line ends with a newline; the text follows the version line directly.
inline constexpr std::string_view kLicence =
    "License GPL-2.0-or-later: GNU GPL version 2 or later.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The whole --version answer of a program whose version line is `versionLine` (without its
// newline), for a caller that adds the final newline itself (CLI11 does).
inline std::string versionAnswerWithoutFinalNewline(std::string_view versionLine) {
  std::string text(versionLine);
  text.append("\n").append(kLicence.substr(0, kLicence.size() - 1));
  return text;
}

}  // namespace tarn
