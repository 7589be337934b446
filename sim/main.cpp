// tarnsim: a simulated Z3801A on a pseudo-terminal, linked as COM1 in the working directory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "sim/receiver_model.h"

namespace {

constexpr const char* kUsage =
    "usage: tarnsim [options]\n"
    "Simulates an HP Z3801A GPS receiver on a pseudo-terminal linked as COM1 in the\n"
    "working directory, so that tarnview, tarnface and tarnpeek can run without one.\n"
    "\n"
    "  --link NAME         name of the link to create (default COM1)\n"
    "  --seed N            seed of the simulated noise (default 1)\n"
    "  --time-scale X      simulated seconds per real second (default 1)\n"
    "  --holdover-at S     enter holdover at simulated second S, for --holdover-for seconds\n"
    "  --holdover-for S    length of the holdover (default 600)\n"
    "  --leap              announce a pending leap second\n"
    "  --rollover          report dates 1024 weeks early (the GPS week rollover fault)\n"
    "  --no-pacing         send replies at once instead of at the line speed\n"
    "  --help              this text\n"
    "\n"
    "Ends on SIGINT or SIGTERM and removes the link.\n";

std::int64_t clockNs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Options {
  std::string link = "COM1";
  bool pacing = true;
  tarn::sim::ModelOptions model;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::nullopt;
    }
    if (arg == "--link") {
      options.link = value();
    } else if (arg == "--seed") {
      options.model.seed = std::stoull(value());
    } else if (arg == "--time-scale") {
      options.model.timeScale = std::stod(value());
    } else if (arg == "--holdover-at") {
      options.model.holdoverAt = std::stod(value());
    } else if (arg == "--holdover-for") {
      options.model.holdoverLength = std::stod(value());
    } else if (arg == "--leap") {
      options.model.leapPending = true;
    } else if (arg == "--rollover") {
      options.model.weekRollover = true;
    } else if (arg == "--no-pacing") {
      options.pacing = false;
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (options.link.find('/') != std::string::npos || options.link.empty()) {
    throw std::invalid_argument("--link takes a name in the working directory");
  }
  return options;
}

int charactersPerSecond(int master) {
  termios line{};
  if (::tcgetattr(master, &line) != 0) return 1920;
  switch (::cfgetospeed(&line)) {
    case B75:
      return 7;
    case B110:
      return 11;
    case B150:
      return 15;
    case B300:
      return 30;
    case B600:
      return 60;
    case B1200:
      return 120;
    case B1800:
      return 180;
    case B2400:
      return 240;
    case B4800:
      return 480;
    case B9600:
      return 960;
    default:
      return 1920;  // 10 bits a character for 7O1
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    const auto parsed = parse(argc, argv);
    if (!parsed) return 0;
    options = *parsed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tarnsim: %s\n%s", error.what(), kUsage);
    return 2;
  }

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("tarnsim: pseudo-terminal");
    return 1;
  }
  const std::string slave = ::ptsname(master);
  // Our own hold on the slave keeps the master from reporting a hang-up between two programs.
  const int hold = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  ::tcgetattr(hold, &raw);
  ::cfmakeraw(&raw);
  ::cfsetospeed(&raw, B19200);
  ::cfsetispeed(&raw, B19200);
  ::tcsetattr(hold, TCSANOW, &raw);

  std::error_code error;
  std::filesystem::remove(options.link, error);
  std::filesystem::create_symlink(slave, options.link, error);
  if (error) {
    std::fprintf(stderr, "tarnsim: cannot create %s: %s\n", options.link.c_str(),
                 error.message().c_str());
    return 1;
  }
  std::fprintf(stderr, "tarnsim: %s -> %s\n", options.link.c_str(), slave.c_str());

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);

  tarn::sim::ReceiverModel model(options.model);
  std::mt19937 chance(static_cast<unsigned>(options.model.seed));
  std::string partial;
  std::deque<std::string> commands;
  std::optional<tarn::sim::Answer> held;
  std::string out;
  bool lateBlank = false;
  std::int64_t lateBlankAt = 0;
  double allowance = 0;
  std::int64_t lastPacingNs = clockNs(CLOCK_MONOTONIC);

  const auto emit = [&](const tarn::sim::Answer& answer) {
    if (lateBlank) out += ' ';
    lateBlank = false;
    if (answer.hasReply) out += answer.text + "\r\n";
    std::string prompt = model.prompt();
    // The real unit often sends the prompt's trailing blank late, at the head of what follows.
    if (prompt.back() == ' ' && chance() % 4 == 0) {
      prompt.pop_back();
      lateBlank = true;
      lateBlankAt = clockNs(CLOCK_MONOTONIC) + 150'000'000;
    }
    out += prompt;
  };

  for (;;) {
    const std::int64_t now = clockNs(CLOCK_MONOTONIC);
    while (!held && !commands.empty()) {
      tarn::sim::Answer answer = model.handle(commands.front(), now, clockNs(CLOCK_REALTIME));
      commands.pop_front();
      if (answer.notBeforeUtcNs > clockNs(CLOCK_REALTIME)) {
        held = answer;
      } else {
        emit(answer);
      }
    }
    if (held && clockNs(CLOCK_REALTIME) >= held->notBeforeUtcNs) {
      emit(*held);
      held.reset();
      continue;
    }
    if (lateBlank && now >= lateBlankAt) {
      out += ' ';
      lateBlank = false;
    }

    if (options.pacing) {
      const int cps = charactersPerSecond(master);
      allowance = std::min(allowance + static_cast<double>(now - lastPacingNs) * 1e-9 * cps, 16.0);
    } else {
      allowance = 1e9;
    }
    lastPacingNs = now;
    if (!out.empty() && allowance >= 1) {
      const std::size_t n = std::min(out.size(), static_cast<std::size_t>(allowance));
      const ssize_t sent = ::write(master, out.data(), n);
      if (sent > 0) {
        out.erase(0, static_cast<std::size_t>(sent));
        allowance -= static_cast<double>(sent);
      }
    }

    int timeoutMs = -1;
    if (!out.empty()) timeoutMs = options.pacing ? 5 : 10;
    if (held) {
      const std::int64_t left = (held->notBeforeUtcNs - clockNs(CLOCK_REALTIME)) / 1'000'000 + 1;
      timeoutMs =
          timeoutMs < 0 ? static_cast<int>(left) : std::min(timeoutMs, static_cast<int>(left));
    }
    if (lateBlank) {
      const int left = static_cast<int>((lateBlankAt - now) / 1'000'000 + 1);
      timeoutMs = timeoutMs < 0 ? left : std::min(timeoutMs, left);
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & POLLIN) != 0) {
      char chunk[1024];
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      for (ssize_t i = 0; i < n; ++i) {
        // Commands end with CR; a line feed after it, or parity bits, are not part of them.
        const char c = static_cast<char>(chunk[i] & 0x7F);
        if (c == '\r') {
          commands.push_back(partial);
          partial.clear();
        } else if (c != '\n') {
          partial.push_back(c);
        }
      }
    }
  }
  std::filesystem::remove(options.link, error);
  ::close(hold);
  ::close(master);
  return 0;
}
