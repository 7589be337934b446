// The lines tarnview shows until its first tick.
#pragma once

#include <array>
#include <string_view>

namespace tarn {

// Lines 1 to 3 are bright white, the rest dark grey.
inline constexpr std::size_t kStartScreenWhiteLines = 3;
inline constexpr std::array<std::string_view, 11> kStartScreen{
    "",
    "Tarnwick Status Monitor",
    "",
    "",
    "Edit Z.SET for COM Port and Update Rate",
    "before starting program for the first time.",
    "",
    "needs 640x480 colour graphics and should work with any version of Windows(TM).",
    "It is intended only for the HP Z3801/Z3815. Use it at your own risk.",
    "",
    "Please wait for first readings...",
};

}  // namespace tarn
