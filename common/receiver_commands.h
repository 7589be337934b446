// The receiver's command set, once: one row per command that a program sends or that the
// simulated receiver answers, with the spelling each program sends it in. The programs' spellings
// differ (with the root colon or without) and each is kept byte for byte: the console programs
// are faithful to the originals' command lines, and recorded sessions hold tarnd's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarn::receiver {

enum class Command {
  clearStatus,
  activityLedOn,
  activityLedOff,
  timeCodeFormatF1,
  timeCodeFormatF2,
  efc,
  timeInterval,
  tracked,
  visible,
  holdover,
  holdoverUncertainty,
  leapSeconds,
  timeCode,
  systemStatus,
};

struct CommandRow {
  Command command;
  // The full header with its root colon (optional on the wire), parameter included.
  std::string_view scpi;
  // A shorter form the receiver also takes, without the root colon; "" for none.
  std::string_view abbreviated;
  // The line as tarnview sends it; "" when it never does.
  std::string_view monitor;
  // As tarnface and tarnpeek send it (their tick is shared); "" when neither does.
  std::string_view text;
  // As tarnd sends it; "" when it never does.
  std::string_view daemon;
};

// In the order of Command, so that a command is its row's index.
inline constexpr std::array<CommandRow, 14> kCommands{{
    {Command::clearStatus, "*CLS", "", "*CLS", "*CLS", "*CLS"},
    {Command::activityLedOn, ":LED:ACT 1", "", ":LED:ACT 1", ":LED:ACT 1", ""},
    {Command::activityLedOff, ":LED:ACT 0", "", ":LED:ACT 0", ":LED:ACT 0", ""},
    {Command::timeCodeFormatF1, ":PTIM:TCOD:FORM F1", "", "", "", ""},
    {Command::timeCodeFormatF2, ":PTIM:TCOD:FORM F2", "", "PTIM:TCOD:FORM F2", "PTIM:TCOD:FORM F2",
     ":PTIM:TCOD:FORM F2"},
    {Command::efc, ":DIAG:ROSC:EFC:ABS?", "", ":DIAG:ROSC:EFC:ABS?", "", ":DIAG:ROSC:EFC:ABS?"},
    {Command::timeInterval, ":PTIM:TINT?", "", ":PTIM:TINT?", "", ":PTIM:TINT?"},
    {Command::tracked, ":PTIM:GPS:SAT:TRAC:COUN?", "", ":PTIM:GPS:SAT:TRAC:COUN?", "",
     ":PTIM:GPS:SAT:TRAC:COUN?"},
    {Command::visible, ":PTIM:GPS:SAT:VIS:PRED:COUN?", "", ":PTIM:GPS:SAT:VIS:PRED:COUN?", "",
     ":PTIM:GPS:SAT:VIS:PRED:COUN?"},
    {Command::holdover, ":ROSC:HOLD:DUR?", "", ":ROSC:HOLD:DUR?", "", ":ROSC:HOLD:DUR?"},
    {Command::holdoverUncertainty, ":ROSC:HOLD:TUNC:PRED?", "", "", "", ":ROSC:HOLD:TUNC:PRED?"},
    {Command::leapSeconds, ":PTIM:LEAP:ACC?", "", "", "", ":PTIM:LEAP:ACC?"},
    {Command::timeCode, ":PTIM:TCOD?", "", ":PTIM:TCOD?", "PTIM:TCOD?", ":PTIM:TCOD?"},
    {Command::systemStatus, ":SYSTEM:STATUS?", "SYST:STAT?", "", "SYSTEM:STATUS?",
     "SYSTEM:STATUS?"},
}};

static_assert(
    [] {
      for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
      }
      return true;
    }(),
    "the rows of kCommands are in the order of Command");

constexpr const CommandRow& rowOf(Command command) {
  return kCommands[static_cast<std::size_t>(command)];
}

// A line the program sends; these fail to compile when the table has no spelling for it.
consteval std::string_view monitorLine(Command command) {
  if (rowOf(command).monitor.empty()) throw "tarnview does not send this command";
  return rowOf(command).monitor;
}
consteval std::string_view textLine(Command command) {
  if (rowOf(command).text.empty()) throw "tarnface and tarnpeek do not send this command";
  return rowOf(command).text;
}
constexpr std::string_view daemonLine(Command command) {
  return rowOf(command).daemon;
}

// A line as the receiver reads it: without the blanks before it, the blanks or line feed after
// it and its root colon, in upper case. Empty for a line the receiver passes over.
std::string headerOf(std::string_view line);

// The command a line is: its header in full or abbreviated as the table allows. nullopt for a
// line the receiver does not know (-113) or passes over.
std::optional<Command> recognise(std::string_view line);

}  // namespace tarn::receiver
