#include "tarnsim/platform/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sysexits.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>

#include "common/platform/clock.h"
#include "common/platform/event_loop.h"
#include "common/platform/signal_descriptor.h"
#include "tarnsim/platform/link.h"
#include "tarnsim/platform/recording.h"

namespace tarn::sim {

namespace {

// The bit rate the program set the line to.
int lineBaud(int fd) {
  termios line{};
  if (::tcgetattr(fd, &line) != 0) return 19200;
  switch (::cfgetospeed(&line)) {
    case B75:
      return 75;
    case B110:
      return 110;
    case B150:
      return 150;
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B1800:
      return 1800;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    default:
      return 19200;
  }
}

int charactersPerSecond(int fd) {
  return lineBaud(fd) / 10;  // 10 bits a character for 7O1
}

struct Scheduled {
  std::int64_t dueNs;  // CLOCK_MONOTONIC
  std::string bytes;
  bool isAnswer = false;
  Answer answer;
};

class Simulator {
 public:
  explicit Simulator(const SimOptions& options)
      : options_(options),
        model_(options.model),
        chance_(static_cast<unsigned>(options.model.seed)) {}

  int run();

 private:
  bool active(FaultKind kind) const {
    return std::any_of(options_.faults.begin(), options_.faults.end(), [&](const Fault& f) {
      return f.kind == kind && commands_ >= f.afterCommands;
    });
  }
  std::int64_t elapsedMs() const { return (platform::monotonicNs() - startNs_) / 1'000'000; }
  void command(const std::string& line);
  // Bytes due later (a paced replay, an answer held for the next second) wait in the loop.
  void schedule(Scheduled item);
  void deliver(const Scheduled& item);
  void readCommands();
  // After whatever woke the loop: a hang-up that is due, and as much output as the line takes.
  void pump();
  void emit(const Answer& answer);
  void junk();
  void queue(const std::string& bytes) { out_ += bytes; }
  bool flush(std::int64_t now);
  void hangUp();

  SimOptions options_;
  ReceiverModel model_;
  std::mt19937 chance_;
  Recorder recorder_;
  bool recording_ = false;
  Replay replay_;
  bool replaying_ = false;
  int master_ = -1;
  int hold_ = -1;
  int commands_ = 0;
  bool longLineSent_ = false;
  bool floodSent_ = false;
  bool lateBlank_ = false;
  std::int64_t lateBlankAt_ = 0;
  std::int64_t startNs_ = 0;
  std::int64_t lastReplayDueNs_ = 0;
  std::int64_t lastPacingNs_ = 0;
  double allowance_ = 0;
  bool lineIdle_ = true;
  std::string partial_;
  std::string out_;
  std::deque<std::string> pending_;  // commands waiting behind a held answer
  bool answerHeld_ = false;          // an answer is scheduled: the commands after it wait
  platform::EventLoop loop_;
  platform::Deadline paced_{loop_, [this] { pump(); }};
  platform::Deadline lateBlankDue_{loop_, [this] {
                                     if (lateBlank_) out_ += ' ';
                                     lateBlank_ = false;
                                     pump();
                                   }};
};

void Simulator::junk() {
  // Junk between replies, as a noisy line or a confused adapter delivers it.
  const int count = 3 + static_cast<int>(chance_() % 6);
  for (int i = 0; i < count; ++i) {
    if (active(FaultKind::highBit)) out_ += static_cast<char>(128 + chance_() % 128);
    if (active(FaultKind::garbage)) out_ += static_cast<char>(1 + chance_() % 126);
  }
}

void Simulator::emit(const Answer& answer) {
  std::string sent;
  if (lateBlank_) sent += ' ';
  lateBlank_ = false;
  if (answer.hasReply) {
    if (active(FaultKind::cut)) {
      sent += answer.text.substr(0, answer.text.size() / 2);
    } else {
      sent += answer.text + "\r\n";
    }
  }
  std::string prompt = model_.prompt();
  const bool wrongSpeed = active(FaultKind::wrongSpeed);
  // The real unit often sends the prompt's trailing blank late, at the head of what follows
  // (not worth imitating when every byte arrives garbled anyway).
  if (!wrongSpeed && prompt.back() == ' ' && chance_() % 4 == 0) {
    prompt.pop_back();
    lateBlank_ = true;
    lateBlankAt_ = platform::monotonicNs() + 150'000'000;
  }
  sent += prompt;
  if (wrongSpeed) {
    const int line = lineBaud(hold_);
    sent = atWrongSpeed(sent, wrongSpeedFor(line), line);
  }
  out_ += sent;
  if (active(FaultKind::garbage) || active(FaultKind::highBit)) junk();
  if (active(FaultKind::longLine) && !longLineSent_) {
    longLineSent_ = true;
    out_ += std::string(100'000, 'x');
  }
}

void Simulator::command(const std::string& line) {
  if (recording_) recorder_.received(elapsedMs(), line + "\r");
  const bool silent = active(FaultKind::silence);
  ++commands_;
  if (silent) return;
  const std::int64_t now = platform::monotonicNs();
  if (replaying_) {
    const std::size_t index = static_cast<std::size_t>(commands_ - 1);
    if (index < replay_.afterCommand.size()) {
      // What was sent comes out in the order it was sent, however close the commands came.
      for (const ReplayChunk& chunk : replay_.afterCommand[index]) {
        lastReplayDueNs_ = std::max(lastReplayDueNs_, now + chunk.delayMs * 1'000'000);
        schedule({lastReplayDueNs_, chunk.bytes, false, {}});
      }
    }
    return;
  }
  const Answer answer = model_.handle(line, now, platform::realtimeNs());
  if (answer.notBeforeUtcNs > 0) {
    schedule({now + (answer.notBeforeUtcNs - platform::realtimeNs()), {}, true, answer});
  } else {
    emit(answer);
  }
}

bool Simulator::flush(std::int64_t now) {
  if (active(FaultKind::flood) && !floodSent_) {
    // Far more than the programs' 512-byte buffer, all at once.
    floodSent_ = true;
    const std::string burst(4096, '#');
    const ssize_t sent = ::write(master_, burst.data(), burst.size());
    if (recording_ && sent > 0)
      recorder_.sent(elapsedMs(), burst.substr(0, static_cast<std::size_t>(sent)));
  }
  if (out_.empty()) {
    lineIdle_ = true;
    return true;
  }
  std::size_t budget = 0;
  if (options_.pacing) {
    const int cps = charactersPerSecond(hold_);
    if (lineIdle_) {
      // The line starts on its first character at once; time spent idle earns nothing.
      allowance_ = 1;
      lineIdle_ = false;
    } else {
      // Whatever the line would have carried since the last look, however late that look was,
      // so that a busy machine's late wake-ups do not slow the line down.
      allowance_ += static_cast<double>(now - lastPacingNs_) * 1e-9 * cps;
    }
    budget = static_cast<std::size_t>(std::max(allowance_, 0.0));
  } else {
    // As fast as the program takes it, but never more than it can hold between two reads. FIONREAD
    // does not count bytes still on their way through the pseudo-terminal, so chunks are small
    // and the loop comes back for the next one a millisecond later.
    int queued = 0;
    ::ioctl(hold_, FIONREAD, &queued);
    budget = queued < 128 ? 128 : 0;
  }
  lastPacingNs_ = now;
  budget = std::min(budget, out_.size());
  if (budget == 0) return false;
  const ssize_t sent = ::write(master_, out_.data(), budget);
  if (sent > 0) {
    if (recording_) recorder_.sent(elapsedMs(), out_.substr(0, static_cast<std::size_t>(sent)));
    out_.erase(0, static_cast<std::size_t>(sent));
    allowance_ -= static_cast<double>(sent);
  }
  return out_.empty();
}

void Simulator::schedule(Scheduled item) {
  answerHeld_ = answerHeld_ || item.isAnswer;
  const std::int64_t dueNs = item.dueNs;
  loop_.addTimeout(dueNs, [this, item = std::move(item)] {
    deliver(item);
    pump();
  });
}

void Simulator::deliver(const Scheduled& item) {
  if (!item.isAnswer) {
    out_ += item.bytes;
    return;
  }
  answerHeld_ = false;
  emit(item.answer);
  // Commands are answered one after another; one held for the next second holds the rest.
  while (!pending_.empty() && !answerHeld_) {
    const std::string line = pending_.front();
    pending_.pop_front();
    command(line);
  }
}

void Simulator::readCommands() {
  char chunk[1024];
  const ssize_t n = ::read(master_, chunk, sizeof chunk);
  for (ssize_t i = 0; i < n; ++i) {
    // Commands end with CR; a line feed after it, or parity bits, are not part of them.
    const char c = static_cast<char>(chunk[i] & 0x7F);
    if (c == '\r') {
      pending_.push_back(partial_);
      partial_.clear();
      if (!answerHeld_) {
        const std::string line = pending_.front();
        pending_.pop_front();
        command(line);
      }
    } else if (c != '\n') {
      partial_.push_back(c);
    }
  }
}

void Simulator::pump() {
  if (active(FaultKind::hangUp)) {
    hangUp();
    loop_.stop();
    return;
  }
  const std::int64_t now = platform::monotonicNs();
  const bool drained = flush(now);
  paced_.set(drained ? std::nullopt
                     : std::optional(now + (options_.pacing ? 5'000'000 : 1'000'000)));
  lateBlankDue_.set(lateBlank_ ? std::optional(lateBlankAt_) : std::nullopt);
}

void Simulator::hangUp() {
  loop_.removeFd(master_);
  ::close(master_);
  ::close(hold_);
  master_ = hold_ = -1;
}

int Simulator::run() {
  if (!options_.recordPath.empty()) {
    recording_ = recorder_.open(options_.recordPath, "a session with tarnsim");
    if (!recording_)
      std::fprintf(stderr, "tarnsim: cannot write %s\n", options_.recordPath.c_str());
  }
  if (!options_.replayPath.empty()) {
    std::string error;
    if (const int status = loadReplay(options_.replayPath, replay_, error); status != 0) {
      std::fprintf(stderr, "tarnsim: %s\n", error.c_str());
      return status;
    }
    replaying_ = true;
  }
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    std::perror("tarnsim: pseudo-terminal");
    return EX_UNAVAILABLE;
  }
  const std::string slave = ::ptsname(master_);
  // Our own hold on the slave keeps the master from reporting a hang-up between two programs,
  // and shows how much the program has not read yet.
  hold_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  termios raw{};
  ::tcgetattr(hold_, &raw);
  ::cfmakeraw(&raw);
  ::cfsetospeed(&raw, B19200);
  ::cfsetispeed(&raw, B19200);
  ::tcsetattr(hold_, TCSANOW, &raw);

  std::string linkError;
  if (!claimLink(options_.link, slave, linkError)) {
    std::fprintf(stderr, "tarnsim: %s\n", linkError.c_str());
    hangUp();
    return EX_CANTCREAT;
  }
  std::fprintf(stderr, "tarnsim: %s -> %s\n", options_.link.c_str(), slave.c_str());

  const int signalFd = platform::openSignalDescriptor({SIGINT, SIGTERM, SIGHUP});
  loop_.addFd(signalFd, POLLIN, [this](short) { loop_.stop(); });
  loop_.addFd(master_, POLLIN, [this](short revents) {
    if ((revents & POLLIN) != 0) readCommands();
    pump();
  });

  startNs_ = lastPacingNs_ = platform::monotonicNs();
  for (const ReplayChunk& chunk : replay_.beforeFirstCommand) {
    schedule({startNs_ + chunk.delayMs * 1'000'000, chunk.bytes, false, {}});
  }
  pump();
  loop_.run();
  if (signalFd >= 0) ::close(signalFd);
  releaseLink(options_.link, slave);
  if (master_ >= 0) hangUp();
  return 0;
}

}  // namespace

int runSimulator(const SimOptions& options) {
  return Simulator(options).run();
}

}  // namespace tarn::sim
