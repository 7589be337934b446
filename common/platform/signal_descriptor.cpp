#include "common/platform/signal_descriptor.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace tarn::platform {

int openSignalDescriptor(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : signals) sigaddset(&set, signal);
  sigset_t before;
  if (::sigprocmask(SIG_BLOCK, &set, &before) != 0) return -1;
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
  }
  return fd;
}

std::vector<int> readSignalDescriptor(int fd) {
  std::vector<int> seen;
  if (fd < 0) return seen;
  signalfd_siginfo info{};
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
    seen.push_back(static_cast<int>(info.ssi_signo));
  return seen;
}

}  // namespace tarn::platform
