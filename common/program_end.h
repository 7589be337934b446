// How a program ends: ESC (endProgram) or any failure (fatalError), and the report a failure
// leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarn {

// Where a failing step sits. Only its form ("XXXX:XXXX") is fixed; the numbers are ours and stay
// the same for the same step so that a report seen by a user can be traced to one place.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// Both ends unwind to the program's top level instead of exiting where they are raised, so that
// every open file and the terminal are put back by the one orderly sequence in runProgram.
struct ProgramEnd {};
struct FatalError {
  std::string message;
  Location location;
};

// The message for a failed read or write of a file, from its errno.
std::string_view diskFailureMessage(int err);

[[noreturn]] void endProgram();
[[noreturn]] void fatalError(std::string_view message, Location location);

// "\r\nFile not found in module tarnpeek at address 1000:0010\r\n"
std::string fatalReport(std::string_view message, std::string_view programName, Location location);

// What runProgram needs from a program to end it in order. Every member may be left empty.
struct EndActions {
  std::string_view programName;
  // Writes report text at the cursor of the program's own screen.
  std::function<void(std::string_view)> writeOnScreen;
  // Closes the link and every other open file.
  std::function<void()> closeFiles;
  // Puts the screen and the terminal back as they were found.
  std::function<void()> restoreScreen;
  // True when a report on the program's own screen disappears once the screen is put back, so
  // it must be written again on the restored terminal.
  std::function<bool()> screenIsTransient;
  // Waits for one new key after discarding those typed so far (only used on an interactive
  // console).
  std::function<void()> awaitKey;
  // Marks the program as ending, so that no tick is delivered any more.
  std::function<void()> markEnding;
};

// Runs body until it ends through endProgram or fatalError and carries out the end sequence.
// Returns the exit status, which is always 0.
int runProgram(const EndActions& actions, const std::function<void()>& body);

}  // namespace tarn
