#include "common/keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include "common/program_end.h"

namespace tarn {

namespace {

std::string extended(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

// The extended code of a key from its final byte (cursor keys, Home/End, F1-F4).
int finalKeyCode(char final) {
  switch (final) {
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'F':
      return 79;
    case 'P':
      return 59;
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    default:
      return 0;
  }
}

// The extended code of a "CSI n ~" key.
int tildeKeyCode(int number) {
  switch (number) {
    case 1:
    case 7:
      return 71;  // Home
    case 2:
      return 82;  // Insert
    case 3:
      return 83;  // Delete
    case 4:
    case 8:
      return 79;  // End
    case 5:
      return 73;  // Page up
    case 6:
      return 81;  // Page down
    case 11:
      return 59;
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;  // F10
    case 23:
      return 133;
    case 24:
      return 134;  // F12
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::feed(unsigned char byte, std::int64_t nowNs) {
  const char c = static_cast<char>(byte);
  if (held_.empty()) {
    if (c == kEsc) {
      held_ = c;
      heldSinceNs_ = nowNs;
    } else {
      keys_.emplace_back(1, c);
    }
    return;
  }
  if (held_.size() == 1) {
    if (c == '[' || c == 'O') {
      held_.push_back(c);
      return;
    }
    // ESC followed by anything else: the ESC was a key of its own.
    keys_.emplace_back(1, kEsc);
    held_.clear();
    feed(byte, nowNs);
    return;
  }
  held_.push_back(c);
  const bool csi = held_[1] == '[';
  const bool finalByte = byte >= 0x40 && byte <= 0x7E;
  if (!csi || finalByte) {
    finishSequence();
  } else if (byte < 0x20 || byte > 0x3F) {
    held_.clear();  // not a sequence we know how to read: drop it
  }
}

void KeyDecoder::finishSequence() {
  const char final = held_.back();
  int code = 0;
  if (held_[1] == 'O') {
    code = final == 'M' ? -13 : finalKeyCode(final);
  } else if (final == '~') {
    int number = 0;
    for (std::size_t i = 2; i < held_.size() && held_[i] >= '0' && held_[i] <= '9'; ++i) {
      number = number * 10 + (held_[i] - '0');
    }
    code = tildeKeyCode(number);
  } else {
    code = finalKeyCode(final);
  }
  held_.clear();
  if (code == -13) {
    keys_.emplace_back(1, '\r');  // keypad Enter
  } else if (code != 0) {
    keys_.push_back(extended(code));
  }
  // Sequences of keys that have no PC code are dropped.
}

void KeyDecoder::flushHeld() {
  // Nothing followed in time: a lone ESC is the ESC key; a cut-off sequence was typed by hand.
  for (const char c : held_) keys_.emplace_back(1, c);
  held_.clear();
}

std::string KeyDecoder::take(std::int64_t nowNs) {
  if (!held_.empty() && nowNs - heldSinceNs_ >= kEscapeDelayNs) flushHeld();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

std::optional<std::int64_t> KeyDecoder::deadlineNs() const {
  if (held_.empty()) return std::nullopt;
  return heldSinceNs_ + kEscapeDelayNs;
}

void Keyboard::open(bool useTerminal) {
  close();
  signalFd_ = platform::takeProgramSignals();
  input_ = platform::openConsoleInput();
  if (!useTerminal && input_.kind == platform::InputKind::terminal) {
    platform::restoreConsoleInput(input_);
  }
}

void Keyboard::close() {
  platform::restoreConsoleInput(input_);
  if (signalFd_ >= 0) ::close(signalFd_);
  signalFd_ = -1;
}

bool Keyboard::ready() const {
  return terminating_ || !windowKeys_.empty() || decoder_.holdsKey() || input_.regularFile;
}

bool Keyboard::takeScreenDumpRequest() {
  const platform::SignalsSeen seen = platform::readProgramSignals(signalFd_);
  terminating_ = terminating_ || seen.terminate;
  const bool dump = screenDump_ || seen.screenDump;
  screenDump_ = false;
  return dump;
}

void Keyboard::discardKeys() {
  windowKeys_.clear();
  if (input_.kind == platform::InputKind::terminal) {
    ::tcflush(input_.fd, TCIFLUSH);
    decoder_ = KeyDecoder{};
  }
}

std::string Keyboard::readKey() {
  const platform::SignalsSeen seen = platform::readProgramSignals(signalFd_);
  screenDump_ = screenDump_ || seen.screenDump;
  if (terminating_ || seen.terminate) {
    terminating_ = true;
    return std::string(1, kEsc);
  }
  if (!windowKeys_.empty()) {
    std::string key = std::move(windowKeys_.front());
    windowKeys_.pop_front();
    return key;
  }
  if (input_.kind == platform::InputKind::redirected) {
    unsigned char byte = 0;
    std::size_t n = 0;
    if (platform::readConsoleInput(input_, &byte, 1, n) == platform::InputRead::ended) {
      endProgram();
    }
    return n == 1 ? std::string(1, static_cast<char>(byte)) : std::string{};
  }
  if (input_.kind == platform::InputKind::terminal) {
    std::array<unsigned char, 64> bytes{};
    std::size_t n = 0;
    const platform::InputRead status =
        platform::readConsoleInput(input_, bytes.data(), bytes.size(), n);
    const std::int64_t now = clock_();
    for (std::size_t i = 0; i < n; ++i) decoder_.feed(bytes[i], now);
    if (status == platform::InputRead::ended) {
      // The terminal has gone; nobody is left to press ESC.
      terminating_ = true;
      return std::string(1, kEsc);
    }
    return decoder_.take(now);
  }
  return {};
}

}  // namespace tarn
