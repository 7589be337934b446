#include "sim/recording.h"

#include <cstdio>
#include <sstream>

namespace tarn::sim {

std::string escapeBytes(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte < 32 || byte > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

std::string unescapeBytes(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    if (kind == 'r') {
      bytes += '\r';
    } else if (kind == 'n') {
      bytes += '\n';
    } else if (kind == 'x' && i + 2 < text.size() + 1) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += kind;
    }
  }
  return bytes;
}

bool Recorder::open(const std::string& path, const std::string& description) {
  out_.open(path, std::ios::trunc);
  if (!out_) return false;
  out_ << "# tarnsim recording: " << description << "\n"
       << "# <milliseconds> <direction: < received, > sent> <bytes, C escapes>\n";
  return true;
}

void Recorder::write(std::int64_t ms, char direction, const std::string& bytes) {
  out_ << ms << ' ' << direction << ' ' << escapeBytes(bytes) << '\n';
  out_.flush();
}

bool loadReplay(const std::string& path, Replay& replay, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  replay = Replay{};
  std::int64_t commandMs = 0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::int64_t ms = 0;
    char direction = 0;
    if (!(fields >> ms >> direction) || (direction != '<' && direction != '>')) {
      error = path + ":" + std::to_string(number) + ": not a recorded line";
      return false;
    }
    const std::size_t start = line.find(direction) + 2;
    const std::string bytes =
        start <= line.size() ? unescapeBytes(line.substr(start)) : std::string{};
    if (direction == '<') {
      replay.afterCommand.emplace_back();
      commandMs = ms;
    } else if (replay.afterCommand.empty()) {
      replay.beforeFirstCommand.push_back({ms, bytes});
    } else {
      replay.afterCommand.back().push_back({ms - commandMs, bytes});
    }
  }
  return true;
}

}  // namespace tarn::sim
