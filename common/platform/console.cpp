#include "common/platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/signal_descriptor.h"

namespace tarn::platform {

void ensureStandardDescriptors() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

namespace {

// The modes of the start are kept from the moment of opening, so that what is put back is the
// user's terminal even when another layer has changed it before the key mode was taken.
void makeRaw(ConsoleInput& input) {
  termios raw = input.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  // VMIN 0 lets a read return at once without touching the descriptor's blocking mode, which the
  // shell shares with us.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  input.rawSet = ::tcsetattr(input.fd, TCSANOW, &raw) == 0;
}

}  // namespace

bool ownsTerminal(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

bool terminationPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1 ||
         sigismember(&pending, SIGINT) == 1;
}

ConsoleInput openConsoleInput() {
  ConsoleInput input;
  struct stat info {};
  if (::isatty(STDIN_FILENO) == 1) {
    input.fd = STDIN_FILENO;
    input.kind = InputKind::terminal;
  } else if (::fstat(STDIN_FILENO, &info) == 0 &&
             (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    input.fd = STDIN_FILENO;
    input.kind = InputKind::redirected;
    input.regularFile = S_ISREG(info.st_mode);
    return input;
  } else {
    input.fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input.fd < 0) return ConsoleInput{};
    input.ownsFd = true;
    input.kind = InputKind::terminal;
  }
  // Reading the modes is allowed from the background; only setting them stops the program.
  if (::tcgetattr(input.fd, &input.saved) != 0) return input;
  input.kind = InputKind::background;
  takeConsoleInputIfForeground(input);
  return input;
}

bool takeConsoleInputIfForeground(ConsoleInput& input) {
  if (input.kind == InputKind::background && ownsTerminal(input.fd)) {
    input.kind = InputKind::terminal;
    makeRaw(input);
  }
  return input.kind == InputKind::terminal;
}

void restoreConsoleInput(ConsoleInput& input) {
  if (input.rawSet) ::tcsetattr(input.fd, TCSANOW, &input.saved);
  if (input.ownsFd) ::close(input.fd);
  input = ConsoleInput{};
}

InputRead readConsoleInput(ConsoleInput& input, unsigned char* into, std::size_t capacity,
                           std::size_t& n) {
  n = 0;
  if (input.kind == InputKind::none || input.kind == InputKind::background) return InputRead::empty;
  if (!input.regularFile) {
    pollfd ready{input.fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return InputRead::empty;
    if ((ready.revents & POLLIN) == 0) return InputRead::ended;  // hung up, nothing left
  }
  for (;;) {
    const ssize_t got = ::read(input.fd, into, capacity);
    if (got > 0) {
      n = static_cast<std::size_t>(got);
      return InputRead::data;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return InputRead::empty;
    return InputRead::ended;
  }
}

int takeProgramSignals() {
  return openSignalDescriptor({SIGUSR1, SIGTERM, SIGHUP, SIGINT});
}

SignalsSeen readProgramSignals(int signalFd) {
  SignalsSeen seen;
  for (const int signal : readSignalDescriptor(signalFd)) {
    if (signal == SIGUSR1) {
      seen.screenDump = true;
    } else {
      seen.terminate = true;
    }
  }
  return seen;
}

}  // namespace tarn::platform
