// The console programs' command lines, exactly as they send them, taken from the receiver's
// command table.
#pragma once

#include <array>
#include <string_view>

#include "common/receiver_commands.h"

namespace tarn::commands {

using receiver::Command;

// tarnview's lines.
namespace monitor {

inline constexpr std::string_view clearStatus = receiver::monitorLine(Command::clearStatus);
inline constexpr std::string_view activityLedOn = receiver::monitorLine(Command::activityLedOn);
inline constexpr std::string_view activityLedOff = receiver::monitorLine(Command::activityLedOff);
inline constexpr std::string_view timeCodeFormatF2 =
    receiver::monitorLine(Command::timeCodeFormatF2);

// The six queries, one per tick in this order.
inline constexpr std::array<std::string_view, 6> QueryTable{
    receiver::monitorLine(Command::efc),      receiver::monitorLine(Command::timeInterval),
    receiver::monitorLine(Command::tracked),  receiver::monitorLine(Command::holdover),
    receiver::monitorLine(Command::timeCode), receiver::monitorLine(Command::visible)};

}  // namespace monitor

// tarnface's and tarnpeek's lines.
namespace text {

inline constexpr std::string_view clearStatus = receiver::textLine(Command::clearStatus);
inline constexpr std::string_view activityLedOn = receiver::textLine(Command::activityLedOn);
inline constexpr std::string_view activityLedOff = receiver::textLine(Command::activityLedOff);
inline constexpr std::string_view timeCodeFormatF2 = receiver::textLine(Command::timeCodeFormatF2);
inline constexpr std::string_view timeCode = receiver::textLine(Command::timeCode);
inline constexpr std::string_view systemStatus = receiver::textLine(Command::systemStatus);

}  // namespace text

}  // namespace tarn::commands
