// The receiver's command table: every spelling a program sends is a command the receiver knows,
// as that command, and each program's lines stay byte for byte what it has always sent.
#include "common/receiver_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/commands.h"

namespace tarn::receiver {
namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

TEST(ReceiverCommands, EverySpellingInTheTableIsReadAsItsOwnCommand) {
  std::set<std::string> headers;
  for (const CommandRow& row : kCommands) {
    EXPECT_TRUE(row.scpi.front() == ':' || row.scpi.front() == '*') << row.scpi;
    EXPECT_TRUE(headers.insert(headerOf(row.scpi)).second) << row.scpi << " is in the table twice";
    for (const std::string_view spelling :
         {row.scpi, row.abbreviated, row.monitor, row.text, row.daemon}) {
      if (spelling.empty()) continue;
      const std::string text(spelling);
      const std::string bare = text.front() == ':' ? text.substr(1) : text;
      for (const std::string& line : {text, bare, ":" + bare, lowerCase(text), "  " + text + " \n"})
        EXPECT_EQ(recognise(line), row.command) << "\"" << line << "\" as " << row.scpi;
    }
  }
}

TEST(ReceiverCommands, WhatTheReceiverDoesNotKnowOrPassesOver) {
  for (const char* line :
       {"BOGUS:COMMAND?", ":LED:ACT 2", ":LED:ACT  1", ":PTIM:TCOD:FORM F3", ":PTIM:TINT",
        "::PTIM:TINT?", "SYST:STATUS?", "SYSTEM:STAT?", "*CLS?", "PTIM:TCOD?\r", "at all"}) {
    EXPECT_EQ(recognise(line), std::nullopt) << line;
    EXPECT_FALSE(headerOf(line).empty()) << line;
  }
  // Passed over without an error.
  for (const char* line : {"", "   ", "\n", ":", " : \n"}) {
    EXPECT_EQ(headerOf(line), "") << "\"" << line << "\"";
    EXPECT_EQ(recognise(line), std::nullopt) << "\"" << line << "\"";
  }
  EXPECT_EQ(headerOf("  :ptim:tcod:form f2 \n"), "PTIM:TCOD:FORM F2");
}

TEST(ReceiverCommands, EachConsoleProgramSendsTheLinesItAlwaysHas) {
  // tarnview.
  EXPECT_EQ(commands::monitor::clearStatus, "*CLS");
  EXPECT_EQ(commands::monitor::activityLedOn, ":LED:ACT 1");
  EXPECT_EQ(commands::monitor::activityLedOff, ":LED:ACT 0");
  EXPECT_EQ(commands::monitor::timeCodeFormatF2, "PTIM:TCOD:FORM F2");
  EXPECT_EQ(std::vector<std::string_view>(commands::monitor::QueryTable.begin(),
                                          commands::monitor::QueryTable.end()),
            (std::vector<std::string_view>{":DIAG:ROSC:EFC:ABS?", ":PTIM:TINT?",
                                           ":PTIM:GPS:SAT:TRAC:COUN?", ":ROSC:HOLD:DUR?",
                                           ":PTIM:TCOD?", ":PTIM:GPS:SAT:VIS:PRED:COUN?"}));
  // tarnface and tarnpeek.
  EXPECT_EQ(commands::text::clearStatus, "*CLS");
  EXPECT_EQ(commands::text::activityLedOn, ":LED:ACT 1");
  EXPECT_EQ(commands::text::activityLedOff, ":LED:ACT 0");
  EXPECT_EQ(commands::text::timeCodeFormatF2, "PTIM:TCOD:FORM F2");
  EXPECT_EQ(commands::text::timeCode, "PTIM:TCOD?");
  EXPECT_EQ(commands::text::systemStatus, "SYSTEM:STATUS?");
}

}  // namespace
}  // namespace tarn::receiver
