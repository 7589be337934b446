#include "common/platform/event_loop.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/platform/clock.h"

namespace tarn::platform {

EventLoop::EventLoop() {
  timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

EventLoop::~EventLoop() {
  if (timerFd_ >= 0) ::close(timerFd_);
}

void EventLoop::addFd(int fd, short events, FdHandler handler) {
  if (fd < 0) return;
  removeFd(fd);
  auto watch = std::make_shared<Descriptor>();
  watch->fd = fd;
  watch->events = events;
  watch->handler = std::move(handler);
  watches_.push_back(std::move(watch));
}

void EventLoop::setFdEvents(int fd, short events) {
  for (const auto& watch : watches_) {
    if (watch->fd == fd) watch->events = events;
  }
}

void EventLoop::removeFd(int fd) {
  for (const auto& watch : watches_) {
    if (watch->fd == fd) watch->removed = true;
  }
  watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                [](const std::shared_ptr<Descriptor>& w) { return w->removed; }),
                 watches_.end());
}

bool EventLoop::hasFd(int fd) const {
  return std::any_of(watches_.begin(), watches_.end(),
                     [fd](const std::shared_ptr<Descriptor>& w) { return w->fd == fd; });
}

EventLoop::TimeoutId EventLoop::addTimeout(std::int64_t atNs, TimeoutHandler handler) {
  const TimeoutId id = nextId_++;
  timeouts_.emplace(std::make_pair(atNs, id), std::move(handler));
  timeoutAt_.emplace(id, atNs);
  return id;
}

void EventLoop::cancelTimeout(TimeoutId id) {
  const auto at = timeoutAt_.find(id);
  if (at == timeoutAt_.end()) return;
  timeouts_.erase(std::make_pair(at->second, id));
  timeoutAt_.erase(at);
}

void EventLoop::arm(std::optional<std::int64_t> atNs) {
  // Only when the deadline moves: a step then costs the poll and the reads it needs.
  if (atNs == armedNs_) return;
  itimerspec when{};  // all zero disarms
  if (atNs) {
    // A deadline in the past fires at once (zero would disarm instead).
    const std::int64_t at = std::max<std::int64_t>(*atNs, 1);
    when.it_value.tv_sec = at / 1'000'000'000;
    when.it_value.tv_nsec = at % 1'000'000'000;
  }
  ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
  armedNs_ = atNs;
}

void EventLoop::runOnce() {
  arm(timeouts_.empty() ? std::nullopt : std::optional(timeouts_.begin()->first.first));
  std::vector<pollfd>& set = pollSet_;
  set.clear();
  for (const auto& watch : watches_) set.push_back(pollfd{watch->fd, watch->events, 0});
  set.push_back(pollfd{timerFd_, POLLIN, 0});
  // The handlers may change watches_; the step delivers to the watches it polled.
  std::vector<std::shared_ptr<Descriptor>>& polled = polled_;
  polled.assign(watches_.begin(), watches_.end());
#ifdef TARNWICK_BUSY_LOOP
  // For measurements only: a loop that never waits, to show what the wait saves.
  const timespec zero{0, 0};
  const timespec* timeout = &zero;
#else
  const timespec* timeout = nullptr;
#endif
  if (::ppoll(set.data(), set.size(), timeout, nullptr) < 0) {
    // A signal with a handler of its own (the terminal's SIGWINCH) wakes the loop; what else can
    // fail here (no memory) is tried again at the next step, with the timeouts still served.
    for (pollfd& p : set) p.revents = 0;
  }
  if (set.back().revents != 0) {
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(timerFd_, &expirations, sizeof expirations);
    armedNs_.reset();  // spent: the same deadline again must arm it again
  }
  for (std::size_t i = 0; i < polled.size(); ++i) {
    Descriptor& watch = *polled[i];
    if (set[i].revents == 0 || watch.removed) continue;
    if (watch.handler) watch.handler(set[i].revents);
  }
  polled.clear();
  const std::int64_t now = monotonicNs();
  const TimeoutId firstLater = nextId_;
  for (auto next = timeouts_.begin(); next != timeouts_.end() && next->first.first <= now;) {
    if (next->first.second >= firstLater) {
      ++next;
      continue;
    }
    TimeoutHandler handler = std::move(next->second);
    timeoutAt_.erase(next->first.second);
    timeouts_.erase(next);
    if (handler) handler();
    // The handler may have added or cancelled any timeout.
    next = timeouts_.begin();
  }
}

void EventLoop::run() {
  while (!stopping_) runOnce();
  stopping_ = false;
}

void Deadline::set(std::optional<std::int64_t> atNs) {
  if (atNs == atNs_) return;
  if (id_ != 0) loop_.cancelTimeout(id_);
  id_ = 0;
  atNs_ = atNs;
  if (!atNs) return;
  id_ = loop_.addTimeout(*atNs, [this] {
    id_ = 0;
    atNs_.reset();
    if (handler_) handler_();
  });
}

}  // namespace tarn::platform
