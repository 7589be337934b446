// The one event loop, on real pipes, a real timerfd and real signals: what reaches a handler, in
// which order timeouts run, and that a step blocks instead of spinning.
#include "common/platform/event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/platform/clock.h"
#include "common/platform/signal_descriptor.h"

namespace tarn::platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeWrite();
    if (read >= 0) ::close(read);
  }
  void put(const std::string& bytes) const {
    EXPECT_EQ(::write(write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

TEST(EventLoop, DeliversWhatCameToTheDescriptorsAskingForIt) {
  EventLoop loop;
  Pipe quiet;
  Pipe talking;
  std::vector<std::string> seen;
  loop.addFd(quiet.read, POLLIN, [&](short) { seen.push_back("quiet"); });
  loop.addFd(talking.read, POLLIN, [&](short revents) {
    seen.push_back((revents & POLLIN) != 0 ? "input" : "other");
    char byte = 0;
    EXPECT_EQ(::read(talking.read, &byte, 1), 1);
  });
  talking.put("x");
  loop.runOnce();
  EXPECT_EQ(seen, std::vector<std::string>{"input"});

  // Room on a pipe, asked for and then not.
  int room = 0;
  loop.addFd(talking.write, POLLOUT, [&](short revents) { room += (revents & POLLOUT) != 0; });
  loop.runOnce();
  EXPECT_EQ(room, 1);
  loop.setFdEvents(talking.write, 0);
  loop.addTimeout(monotonicNs(), [] {});
  loop.runOnce();
  EXPECT_EQ(room, 1);
  EXPECT_EQ(seen, std::vector<std::string>{"input"});
}

TEST(EventLoop, AHangUpReachesTheHandlerThatAskedOnlyForInput) {
  EventLoop loop;
  Pipe pipe;
  short got = 0;
  loop.addFd(pipe.read, POLLIN, [&](short revents) {
    got = revents;
    loop.removeFd(pipe.read);  // its own, from inside its handler
  });
  pipe.closeWrite();
  loop.runOnce();
  EXPECT_NE(got & POLLHUP, 0);
  EXPECT_FALSE(loop.hasFd(pipe.read));
  // Removed: the hang-up, still there, is nobody's now.
  got = 0;
  loop.addTimeout(monotonicNs(), [] {});
  loop.runOnce();
  EXPECT_EQ(got, 0);
}

TEST(EventLoop, ADescriptorRemovedOrReplacedByAnotherHandlerMissesTheStepUnderWay) {
  // A line closed and opened again inside one handler gets the same number: the step's events
  // were the old line's, and go to neither handler.
  EventLoop loop;
  Pipe first;
  Pipe second;
  std::string order;
  const auto drain = [](int fd) {
    char c = 0;
    EXPECT_EQ(::read(fd, &c, 1), 1);
  };
  loop.addFd(first.read, POLLIN, [&](short) {
    order += 'a';
    drain(first.read);
    loop.removeFd(second.read);
    loop.addFd(second.read, POLLIN, [&](short) {
      order += 'n';
      drain(second.read);
    });
  });
  loop.addFd(second.read, POLLIN, [&](short) { order += 'o'; });
  first.put("x");
  second.put("y");
  loop.runOnce();
  EXPECT_EQ(order, "a");
  loop.runOnce();
  EXPECT_EQ(order, "an");
}

TEST(EventLoop, TimeoutsRunInTheOrderOfTheirDeadlinesThenOfTheirAdding) {
  EventLoop loop;
  const std::int64_t now = monotonicNs();
  std::string order;
  loop.addTimeout(now - 1 * kMs, [&] { order += 'b'; });
  loop.addTimeout(now - 2 * kMs, [&] { order += 'a'; });
  loop.addTimeout(now - 1 * kMs, [&] { order += 'c'; });
  const auto cancelled = loop.addTimeout(now - 3 * kMs, [&] { order += 'x'; });
  loop.addTimeout(now + 60'000 * kMs, [&] { order += 'y'; });  // not due
  loop.cancelTimeout(cancelled);
  loop.runOnce();
  EXPECT_EQ(order, "abc");
  loop.cancelTimeout(cancelled);  // gone already: nothing happens
}

TEST(EventLoop, ATimeoutAddedByATimeoutWaitsForTheNextStep) {
  EventLoop loop;
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    loop.addTimeout(monotonicNs() - kMs, again);  // due already
  };
  loop.addTimeout(monotonicNs(), again);
  loop.runOnce();
  EXPECT_EQ(runs, 1);
  loop.runOnce();  // due: does not block
  EXPECT_EQ(runs, 2);
}

TEST(EventLoop, AStepBlocksUntilTheEarliestDeadlineAndNoLonger) {
  EventLoop loop;
  // The same absolute deadline twice in a row: the spent timer must be armed again.
  for (int round = 0; round < 2; ++round) {
    const std::int64_t start = monotonicNs();
    const std::int64_t at = start + 80 * kMs;
    std::int64_t ranAt = 0;
    loop.addTimeout(at, [&] { ranAt = monotonicNs(); });
    const auto cancelled = loop.addTimeout(start + 20 * kMs, [&] { ADD_FAILURE(); });
    loop.cancelTimeout(cancelled);
    loop.addTimeout(at + 10'000 * kMs, [] {});  // later: must not be waited for
    timespec cpu0{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    loop.runOnce();
    timespec cpu1{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    ASSERT_GE(ranAt, at) << "round " << round;
    // Woken by the deadline, not before, and without spinning while it waited.
    const std::int64_t cpuNs =
        (cpu1.tv_sec - cpu0.tv_sec) * 1'000'000'000LL + (cpu1.tv_nsec - cpu0.tv_nsec);
    EXPECT_LT(cpuNs, 20 * kMs) << "round " << round;
  }
}

TEST(EventLoop, RunsUntilAHandlerStopsIt) {
  EventLoop loop;
  Pipe pipe;
  int bytes = 0;
  loop.addFd(pipe.read, POLLIN, [&](short) {
    char c = 0;
    while (bytes < 3 && ::read(pipe.read, &c, 1) == 1) ++bytes;
    if (bytes == 3) loop.stop();
  });
  loop.addTimeout(monotonicNs(), [&] { pipe.put("abc"); });
  loop.run();
  EXPECT_EQ(bytes, 3);
}

TEST(Deadline, KeepsOneTimeoutThatCanBeMovedClearedOrSetFromItsOwnHandler) {
  EventLoop loop;
  int runs = 0;
  Deadline deadline(loop, [&] { ++runs; });
  const std::int64_t now = monotonicNs();
  deadline.set(now + 60'000 * kMs);
  deadline.set(now - kMs);  // moved: due now, and only once
  deadline.set(now - kMs);
  loop.runOnce();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(deadline.atNs(), std::nullopt);

  deadline.set(now - kMs);
  deadline.clear();
  Deadline wake(loop, {});  // no handler: only wakes the loop
  wake.set(monotonicNs());
  loop.runOnce();
  EXPECT_EQ(runs, 1);

  Deadline* self = nullptr;
  Deadline rearming(loop, [&] {
    ++runs;
    if (runs < 3) self->set(monotonicNs());
  });
  self = &rearming;
  rearming.set(monotonicNs());
  loop.runOnce();
  loop.runOnce();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(rearming.atNs(), std::nullopt);
}

// In a child, so that the test's own signal mask stays as it is.
int inChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SignalDescriptor, ASignalWakesTheLoopAndIsReadInOrder) {
  EXPECT_EQ(inChild([] {
              const int fd = openSignalDescriptor({SIGUSR1, SIGUSR2});
              if (fd < 0) return 1;
              EventLoop loop;
              std::vector<int> seen;
              loop.addFd(fd, POLLIN, [&](short) {
                seen = readSignalDescriptor(fd);
                loop.stop();
              });
              ::raise(SIGUSR2);
              ::raise(SIGUSR1);
              loop.run();
              // Standard signals come lowest number first.
              return seen == std::vector<int>{SIGUSR1, SIGUSR2} ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(readSignalDescriptor(-1).empty());
}

}  // namespace
}  // namespace tarn::platform
