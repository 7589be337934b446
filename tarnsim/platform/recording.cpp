#include "tarnsim/platform/recording.h"

#include <sysexits.h>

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

std::optional<std::string> unescapeBytes(const std::string& text, std::size_t* badAt) {
  const auto hexDigit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    if (badAt != nullptr) *badAt = i;
    if (++i >= text.size()) return std::nullopt;
    const char kind = text[i];
    if (kind == 'r') {
      bytes += '\r';
    } else if (kind == 'n') {
      bytes += '\n';
    } else if (kind == '\\') {
      bytes += '\\';
    } else if (kind == 'x') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      return std::nullopt;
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

int loadReplay(const std::string& path, Replay& replay, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return EX_NOINPUT;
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
      return EX_DATAERR;
    }
    const std::size_t start = line.find(direction) + 2;
    const std::string escaped = start <= line.size() ? line.substr(start) : std::string{};
    std::size_t badAt = 0;
    const std::optional<std::string> unescaped = unescapeBytes(escaped, &badAt);
    if (!unescaped) {
      error = path + ":" + std::to_string(number) + ": bad escape " + escaped.substr(badAt, 4) +
              " (recorded bytes take \\r, \\n, \\\\ and \\xHH)";
      return EX_DATAERR;
    }
    const std::string& bytes = *unescaped;
    if (direction == '<') {
      replay.afterCommand.emplace_back();
      commandMs = ms;
    } else if (replay.afterCommand.empty()) {
      replay.beforeFirstCommand.push_back({ms, bytes});
    } else {
      replay.afterCommand.back().push_back({ms - commandMs, bytes});
    }
  }
  return 0;
}

}  // namespace tarn::sim
