// The one event loop of every program, in the manner of a registrable scheduler: each module adds
// the descriptors it reads or writes and the moments it must act at, each with its handler, and
// the loop blocks until one of them is due. It never spins: it blocks in ppoll, with a timerfd
// armed at the earliest deadline's absolute time, so that a schedule stays exact however late a
// step runs.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/non_copyable.h"

namespace tarn::platform {

class EventLoop : NonCopyable {
 public:
  // The poll events that came (POLLIN, POLLOUT, and POLLHUP, POLLERR or POLLNVAL, which come
  // whether asked for or not: a handler must close or remove a descriptor that has gone).
  using FdHandler = std::function<void(short revents)>;
  using TimeoutHandler = std::function<void()>;
  using TimeoutId = std::uint64_t;

  EventLoop();
  ~EventLoop();

  // Listens for events (POLLIN, POLLOUT) on fd, replacing what fd had; a negative fd is ignored.
  // An empty handler only wakes the loop, for a caller that looks for itself after each step.
  void addFd(int fd, short events, FdHandler handler);
  // Changes what fd is listened for; 0 listens for its hang-up and errors alone.
  void setFdEvents(int fd, short events);
  // Safe from any handler, the descriptor's own included: a removed descriptor's events of the
  // step under way are not delivered.
  void removeFd(int fd);
  bool hasFd(int fd) const;

  // Runs handler once, at the first step at or after atNs on CLOCK_MONOTONIC. Timeouts due at
  // the same step run in the order of their deadlines, then of their adding.
  TimeoutId addTimeout(std::int64_t atNs, TimeoutHandler handler);
  // Nothing happens for an id that has run or was cancelled.
  void cancelTimeout(TimeoutId id);

  // One step: blocks until a descriptor has events or the earliest timeout is due (at once when
  // one is due already), then runs the handlers of the descriptors that have events, in the
  // order they were added, then those of the timeouts that are due. A timeout added by a
  // timeout's handler waits for the next step. A handler never steps the loop itself.
  void runOnce();
  // Steps until a handler calls stop().
  void run();
  void stop() { stopping_ = true; }

 private:
  struct Descriptor {
    int fd = -1;
    short events = 0;
    FdHandler handler;
    bool removed = false;
  };
  void arm(std::optional<std::int64_t> atNs);

  int timerFd_ = -1;
  std::optional<std::int64_t> armedNs_;
  // Shared with a step under way, so that a handler may remove any descriptor, its own included.
  std::vector<std::shared_ptr<Descriptor>> watches_;
  std::map<std::pair<std::int64_t, TimeoutId>, TimeoutHandler> timeouts_;
  std::map<TimeoutId, std::int64_t> timeoutAt_;
  TimeoutId nextId_ = 1;
  bool stopping_ = false;
  // A step's poll set and the descriptors it delivers to, kept from step to step: a program
  // that steps thousands of times a second (a console program reading a fast line) then does
  // no allocation per step.
  std::vector<pollfd> pollSet_;
  std::vector<std::shared_ptr<Descriptor>> polled_;
};

// A timeout its owner keeps moving: at most one pending, set to a new time or cleared at will
// (a module's "next round", "give up waiting"). Setting the time it already has costs nothing.
class Deadline : NonCopyable {
 public:
  // handler may be empty: the deadline then only wakes the loop.
  Deadline(EventLoop& loop, std::function<void()> handler)
      : loop_(loop), handler_(std::move(handler)) {}
  ~Deadline() { clear(); }

  // nullopt clears it.
  void set(std::optional<std::int64_t> atNs);
  void clear() { set(std::nullopt); }
  // When it is due, while it is pending.
  std::optional<std::int64_t> atNs() const { return atNs_; }

 private:
  EventLoop& loop_;
  std::function<void()> handler_;
  std::optional<std::int64_t> atNs_;
  EventLoop::TimeoutId id_ = 0;
};

}  // namespace tarn::platform
