// The receiver's command lines, exactly as the programs send them.
#pragma once

#include <array>
#include <string_view>

namespace tarn::commands {

inline constexpr std::string_view clearStatus = "*CLS";
inline constexpr std::string_view activityLedOn = ":LED:ACT 1";
inline constexpr std::string_view activityLedOff = ":LED:ACT 0";
inline constexpr std::string_view timeCodeFormatF2 = "PTIM:TCOD:FORM F2";
inline constexpr std::string_view timeCode = "PTIM:TCOD?";
inline constexpr std::string_view systemStatus = "SYSTEM:STATUS?";

// tarnview's six queries, one per tick in this order.
inline constexpr std::array<std::string_view, 6> QueryTable{
    ":DIAG:ROSC:EFC:ABS?", ":PTIM:TINT?", ":PTIM:GPS:SAT:TRAC:COUN?",
    ":ROSC:HOLD:DUR?",     ":PTIM:TCOD?", ":PTIM:GPS:SAT:VIS:PRED:COUN?"};

}  // namespace tarn::commands
