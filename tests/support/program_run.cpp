#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <string.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/platform/clock.h"

namespace tarn::test {

namespace {

std::int64_t nowMs() {
  return platform::monotonicNs() / 1'000'000;
}

[[noreturn]] void startChild(const std::string& program, const RunOptions& options) {
  if (::chdir(options.workingDirectory.c_str()) != 0) ::_exit(127);
  for (const std::string& setting : options.environment) ::putenv(::strdup(setting.c_str()));
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : options.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ProgramRun::ProgramRun(const std::string& program, const RunOptions& options) {
  if (options.console == Console::terminal) {
    winsize size{options.rows, options.columns, 0, 0};
    int slave = -1;
    if (::openpty(&out_, &slave, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty failed");
    ::tcgetattr(slave, &initialSettings_);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(out_);
      if (::login_tty(slave) != 0) ::_exit(127);
      startChild(program, options);
    }
    ::close(slave);
  } else {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int input[2] = {-1, -1};
    if (options.console == Console::pipe && ::pipe2(input, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A session of its own: no controlling terminal, so /dev/tty cannot be opened.
      ::setsid();
      const char* file =
          options.console == Console::redirected ? options.inputFile.c_str() : "/dev/null";
      const int in = options.console == Console::pipe ? input[0] : ::open(file, O_RDONLY);
      ::dup2(in, 0);
      ::dup2(pipe[1], 1);
      ::dup2(pipe[1], 2);
      startChild(program, options);
    }
    ::close(pipe[1]);
    out_ = pipe[0];
    if (input[0] >= 0) {
      ::close(input[0]);
      in_ = input[1];
    }
  }
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (in_ >= 0) ::close(in_);
}

void ProgramRun::type(const std::string& keys) {
  [[maybe_unused]] const ssize_t ignored = ::write(in_ >= 0 ? in_ : out_, keys.data(), keys.size());
}

termios ProgramRun::terminalSettings() const {
  termios settings{};
  ::tcgetattr(out_, &settings);
  return settings;
}

void ProgramRun::signal(int number) {
  ::kill(pid_, number);
}

void ProgramRun::pump(int timeoutMs) {
  pollfd ready{out_, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return;
    output_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string ProgramRun::output() {
  pump(0);
  return output_;
}

bool ProgramRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const std::int64_t end = nowMs() + timeout.count();
  for (;;) {
    if (output_.find(text) != std::string::npos) return true;
    const std::int64_t left = end - nowMs();
    if (left <= 0) return false;
    pump(static_cast<int>(std::min<std::int64_t>(left, 50)));
  }
}

std::optional<int> ProgramRun::waitForExit(std::chrono::milliseconds timeout) {
  const std::int64_t end = nowMs() + timeout.count();
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    const std::int64_t left = end - nowMs();
    if (left <= 0) break;
    // Wakes on the program's output (which is taken, so that it never blocks writing) or its end.
    pollfd fds[2] = {{exited, POLLIN, 0}, {out_, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(left));
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) pump(0);
    if ((fds[1].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0) {
      fds[1].fd = -1;
      ::poll(fds, 1, static_cast<int>(std::max<std::int64_t>(end - nowMs(), 0)));
    }
  }
  if (exited >= 0) ::close(exited);
  if (!status_) return std::nullopt;
  pump(0);
  return status_;
}

}  // namespace tarn::test
