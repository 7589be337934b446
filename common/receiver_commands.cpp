#include "common/receiver_commands.h"

namespace tarn::receiver {

namespace {

std::string_view withoutRootColon(std::string_view header) {
  if (!header.empty() && header.front() == ':') header.remove_prefix(1);
  return header;
}

// Upper case in ASCII alone: the receiver knows no other letters, and the locale must not count.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string headerOf(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::string header(withoutRootColon(line));
  for (char& c : header) c = upper(c);
  return header;
}

std::optional<Command> recognise(std::string_view line) {
  const std::string header = headerOf(line);
  if (header.empty()) return std::nullopt;
  for (const CommandRow& row : kCommands) {
    if (header == withoutRootColon(row.scpi) || header == row.abbreviated) return row.command;
  }
  return std::nullopt;
}

}  // namespace tarn::receiver
