#include "tarnd/platform/service.h"

#include <sys/stat.h>
#include <sysexits.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/platform/clock.h"
#include "common/platform/serial.h"
#include "tarnd/backoff.h"
#include "tarnd/engine.h"
#include "tarnd/events.h"
#include "tarnd/platform/notify.h"
#include "tarnd/platform/port_path.h"
#include "tarnd/platform/store.h"
#include "tarnd/platform/system.h"
#include "tarnd/platform/wait.h"
#include "tarnd/platform/web_view.h"
#include "tarnd/service_status.h"

namespace tarn::daemon {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kMinuteMs = 60'000;
// Rounds kept in memory while the disk refuses them: a day at one a second is about 20 MB, an
// hour keeps well inside the memory budget.
constexpr std::size_t kHeldWritesLimit = 3600;
// Without a receiver the service still reports ready after this, so that its start does not
// time out while it waits for the line.
constexpr std::int64_t kReadyAnywayNs = 30 * kSecondNs;
constexpr std::int64_t kFoldEveryNs = 600 * kSecondNs;
constexpr std::int64_t kFoldSpanMs = 60 * kMinuteMs;
// After a read that left a reply unfinished the port is left alone this long, so that the
// rest of the reply is read in one wake rather than a few characters at a time: at 19200
// bit/s about 40 characters. A reply is late by at most this; nothing is lost.
constexpr std::int64_t kGatherNs = 20'000'000;

std::int64_t secondsNs(double seconds) {
  return static_cast<std::int64_t>(seconds * 1e9);
}

struct HeldWrite {
  std::optional<Round> round;
  std::vector<Event> events;
};

// The one state record of the service.
struct Service {
  const DaemonOptions& options;
  Store store;
  platform::SerialPort port;
  std::string openedPath;  // the device as opened, for messages
  bool linkOpen = false;
  bool linkAnswered = false;
  std::string outgoing;
  QueryEngine engine;
  Watch watch;
  Backoff backoff;
  platform::PathWatch pathWatch;
  std::int64_t reopenAtNs = 0;
  std::int64_t nextRoundNs = 0;
  std::int64_t nextSlowNs = 0;
  std::int64_t nextStatusNs = 0;
  std::int64_t nextFoldNs = 0;
  std::int64_t nextWatchdogNs = 0;
  std::int64_t gatherUntilNs = 0;
  std::optional<std::int64_t> watchdogNs;
  std::int64_t startedNs = 0;
  bool ready = false;
  std::string lastDownReason;
  std::deque<HeldWrite> held;
  bool storageFailing = false;
  std::int64_t storageFailedMs = 0;
  std::size_t heldDropped = 0;
  std::string status = "starting";
  web::WebView web;  // reads what happens here; never writes to the line

  explicit Service(const DaemonOptions& o)
      : options(o), engine([this](std::string_view line) { send(line); }, o.speed / 10) {}

  void log(const std::string& text) const {
    std::fprintf(stderr, "tarnd: %s: %s\n", options.name.c_str(), text.c_str());
  }

  Event event(std::string kind, std::string detail) const {
    return Event{platform::realtimeMs(), std::nullopt, std::move(kind), std::move(detail)};
  }

  void send(std::string_view line) {
    outgoing.append(line);
    outgoing.push_back('\r');
    flushOutgoing();
  }

  void flushOutgoing() {
    if (!linkOpen || outgoing.empty()) return;
    std::size_t written = 0;
    const platform::SerialWrite result =
        platform::writeSerial(port, outgoing.data(), outgoing.size(), written);
    outgoing.erase(0, written);
    if (result == platform::SerialWrite::lost)
      linkDown("write failed: " + std::string(std::strerror(errno)));
  }

  void tryOpen(std::int64_t now) {
    const std::string path = portPath(options.port);
    switch (platform::openSerial(path, options.speed, port)) {
      case platform::SerialOpen::ok:
        break;
      case platform::SerialOpen::denied:
        noteDown(now, path + ": permission denied or in use");
        return;
      case platform::SerialOpen::unavailable:
        noteDown(now, path + ": device unavailable");
        return;
    }
    linkOpen = true;
    linkAnswered = false;
    openedPath = path;
    outgoing.clear();
    engine.linkUp();
    watch.linkUp(now);
    nextRoundNs = nextSlowNs = nextStatusNs = now;
  }

  // A failed open: tried again after the backoff, or as soon as the device appears.
  void noteDown(std::int64_t now, const std::string& reason) {
    web.linkDown(reason);
    const std::int64_t wait = backoff.failed();
    reopenAtNs = now + wait;
    if (reason != lastDownReason) {
      log(reason + "; trying again in " + std::to_string(wait / kSecondNs) +
          " s and whenever it appears");
      lastDownReason = reason;
    }
    status = options.name + ": link down (" + reason + ")";
    if (pathWatch.fd() < 0) pathWatch.watch(portPath(options.port));
  }

  void linkDown(const std::string& reason, bool hungUp = false) {
    if (!linkOpen) return;
    platform::closeSerial(port, options.speed);
    linkOpen = false;
    outgoing.clear();
    const std::int64_t now = tarn::platform::monotonicNs();
    if (linkAnswered) {
      hold(HeldWrite{std::nullopt, {event("link down", openedPath + ": " + reason)}});
      writeHeld();
      log("link down: " + reason);
    }
    linkAnswered = false;
    noteDown(now, openedPath + ": " + reason);
    // A device that hung up may be back already (a new one in its place can appear before the
    // old one's hang-up is read, and its appearance is then long past): try once at once.
    if (hungUp) reopenAtNs = now;
  }

  void hold(HeldWrite write) {
    held.push_back(std::move(write));
    if (held.size() > kHeldWritesLimit) {
      held.pop_front();
      heldDropped += 1;
    }
  }

  void writeHeld() {
    if (!store.isOpen()) return;
    while (!held.empty()) {
      HeldWrite& next = held.front();
      const StoreWrite result =
          next.round ? store.writeRound(*next.round, next.events) : store.writeEvents(next.events);
      if (result != StoreWrite::ok) {
        if (!storageFailing) {
          storageFailing = true;
          storageFailedMs = platform::realtimeMs();
          log("cannot write " + options.db + ": " + store.lastError() +
              "; polling goes on and rounds are held in memory");
        }
        return;
      }
      if (next.round && !ready) becomeReady();
      held.pop_front();
      if (storageFailing) {
        storageFailing = false;
        std::string detail =
            "writes refused since " + isoUtc(storageFailedMs / 1000) + "; held rounds written";
        if (heldDropped > 0) detail += ", " + std::to_string(heldDropped) + " oldest dropped";
        heldDropped = 0;
        held.push_front(HeldWrite{std::nullopt, {event("storage recovered", detail)}});
        log(detail);
      }
    }
  }

  void becomeReady() {
    ready = true;
    platform::notifyReady(status);
  }

  void roundDone(Round round, std::int64_t now) {
    std::vector<Event> events = watch.observe(round, now);
    web.round(round);
    status = statusLine(options.name, round.sample);
    platform::notifyStatus(status);
    hold(HeldWrite{std::move(round), std::move(events)});
    writeHeld();
  }

  void pollLink(std::int64_t now, bool readable) {
    unsigned char buffer[4096];
    for (int reads = 0; readable && linkOpen && reads < 64; ++reads) {
      std::size_t n = 0;
      const platform::SerialRead got = platform::readSerial(port, buffer, sizeof buffer, n);
      if (got == platform::SerialRead::empty) break;
      if (got == platform::SerialRead::hungUp) {
        linkDown("hang-up", true);
        return;
      }
      const std::string_view awaited = engine.awaiting();
      engine.receive(std::string_view(reinterpret_cast<const char*>(buffer), n), now);
      if (engine.awaiting() == awaited && engine.busy()) gatherUntilNs = now + kGatherNs;
    }
    if (!linkOpen) return;
    engine.tick(now);
    if (!linkAnswered && engine.answered()) {
      // The first prompt: a receiver is there and answering.
      linkAnswered = true;
      backoff.succeeded();
      lastDownReason.clear();
      hold(HeldWrite{std::nullopt, {event("link up", openedPath)}});
      writeHeld();
      log("link up on " + openedPath);
      web.linkUp(openedPath);
    }
    if (engine.overdue(now)) {
      linkDown("no answer to " + std::string(engine.awaiting()) + " within its time");
      return;
    }
    if (auto round = engine.takeRound()) roundDone(std::move(*round), now);
    // Between two rounds, the one moment the line is idle.
    if (!engine.busy()) foldIfDue(now);
    if (linkOpen && !engine.busy() && now >= nextRoundNs) {
      RoundPlan plan;
      plan.slow = now >= nextSlowNs;
      plan.status = now >= nextStatusNs;
      if (plan.slow) nextSlowNs = now + secondsNs(options.slowIntervalSeconds);
      if (plan.status) nextStatusNs = now + secondsNs(options.statusIntervalSeconds);
      const std::int64_t interval = secondsNs(options.intervalSeconds);
      // A round that ran past the next one's time (the time code waits for the next second)
      // is followed at once; only a whole missed interval is skipped.
      nextRoundNs += interval;
      if (nextRoundNs <= now - interval) nextRoundNs = now + interval;
      engine.startRound(now, platform::realtimeMs(), plan);
    }
    flushOutgoing();
  }

  void foldIfDue(std::int64_t now) {
    if (now < nextFoldNs || !store.isOpen() || storageFailing || engine.busy()) return;
    const std::int64_t cutoff =
        platform::realtimeMs() - static_cast<std::int64_t>(options.retainRawDays) * 86'400'000;
    std::int64_t folded = 0;
    if (store.fold(cutoff, kFoldSpanMs, folded) != StoreWrite::ok) {
      nextFoldNs = now + kFoldEveryNs;
      return;
    }
    // More to fold: the next piece between two rounds, so that polling stays on time.
    nextFoldNs = folded > 0 ? now : now + kFoldEveryNs;
  }

  StoreOpen openStore() {
    StoreOpen opened = store.open(options.db);
    if (opened.ok) store.setName(options.name);
    if (opened.upgraded) {
      // Once, and as long as reading every raw sample takes: say why the start was slow.
      log(options.db + ": brought up to date; an earlier tarnd will refuse it now");
    }
    return opened;
  }

  std::optional<std::int64_t> nextDeadline(std::int64_t now) const {
    std::optional<std::int64_t> at;
    const auto earliest = [&](std::int64_t t) { at = at ? std::min(*at, t) : t; };
    if (linkOpen) {
      if (gatherUntilNs > now) earliest(gatherUntilNs);
      if (!engine.busy()) earliest(nextRoundNs);
      if (const auto d = engine.deadlineNs()) earliest(*d);
    } else {
      earliest(reopenAtNs);
    }
    if (watchdogNs) earliest(nextWatchdogNs);
    if (!ready) earliest(startedNs + kReadyAnywayNs);
    // Folding waits for the end of a round, which a byte from the line will bring.
    if (store.isOpen() && !storageFailing && !(linkOpen && engine.busy()))
      earliest(std::max(nextFoldNs, now));
    if (storageFailing) earliest(now + kSecondNs);  // try the disk again
    return at;
  }
};

}  // namespace

int runService(const DaemonOptions& options) {
  const std::string path = portPath(options.port);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode)) {
    std::fprintf(stderr, "tarnd: %s: not a serial device\n", path.c_str());
    return EX_USAGE;
  }
  const int signals = platform::openSignals();
  if (signals < 0) {
    std::fprintf(stderr, "tarnd: cannot take the signals: %s\n", std::strerror(errno));
    return EX_OSERR;
  }
  Service service(options);
  const StoreOpen opened = service.openStore();
  if (!opened.ok) {
    std::fprintf(stderr, "tarnd: %s\n", opened.error.c_str());
    return opened.exitStatus;
  }
  std::string webError;
  int webStatus = 0;
  if (!service.web.start(options.listen, options.name, service.store, webError, webStatus)) {
    std::fprintf(stderr, "tarnd: %s\n", webError.c_str());
    return webStatus;
  }
  for (const std::string& problem : service.web.problems()) service.log(problem);
  for (const std::string& address : service.web.bound())
    service.log("serving http://" + address + "/");
  service.startedNs = tarn::platform::monotonicNs();
  service.watchdogNs = platform::watchdogIntervalNs();
  service.nextWatchdogNs = service.startedNs;
  service.hold(HeldWrite{std::nullopt, {service.event("started", "on " + options.port)}});
  service.writeHeld();
  service.pathWatch.watch(path);
  platform::Wait waiter;
  bool linkReadable = true;

  int exitStatus = 0;
  for (;;) {
    std::int64_t now = tarn::platform::monotonicNs();
    if (!service.linkOpen && now >= service.reopenAtNs) service.tryOpen(now);
    if (service.linkOpen) service.pollLink(now, linkReadable);
    if (service.storageFailing) service.writeHeld();
    if (!service.linkOpen) service.foldIfDue(now);
    if (!service.ready && now >= service.startedNs + kReadyAnywayNs) service.becomeReady();
    if (service.watchdogNs && now >= service.nextWatchdogNs) {
      platform::notifyWatchdog();
      service.nextWatchdogNs = now + *service.watchdogNs / 2;
    }

    const bool gathering = service.gatherUntilNs > now;
    const int serialFd = service.linkOpen && !gathering ? service.port.fd : -1;
    std::optional<std::int64_t> deadline = service.nextDeadline(now);
    const std::optional<std::int64_t> webDeadline = service.web.deadlineNs(now);
    if (webDeadline) deadline = deadline ? std::min(*deadline, *webDeadline) : webDeadline;
    waiter.wait({serialFd, signals, service.pathWatch.fd(), service.web.fd()},
                !service.outgoing.empty(), deadline);
    if (waiter.readable(3) || (webDeadline && tarn::platform::monotonicNs() >= *webDeadline))
      service.web.run();
    linkReadable = gathering || waiter.readable(0);
    const platform::Signal signal =
        waiter.readable(1) ? platform::readSignals(signals) : platform::Signal::none;
    if (signal == platform::Signal::stop) break;
    if (signal == platform::Signal::reload) {
      platform::notifyReloading();
      service.log("reopening the database and the port");
      service.linkDown("reopened on SIGHUP");
      service.writeHeld();
      service.store.close();
      const StoreOpen again = service.openStore();
      if (!again.ok) {
        std::fprintf(stderr, "tarnd: %s\n", again.error.c_str());
        exitStatus = again.exitStatus;
        break;
      }
      service.writeHeld();
      service.backoff.succeeded();
      service.reopenAtNs = 0;
      platform::notifyReady(service.status);
    }
    if (waiter.readable(2) && service.pathWatch.appeared() && !service.linkOpen)
      service.reopenAtNs = 0;
  }
  platform::notifyStopping();
  if (service.linkOpen) {
    platform::closeSerial(service.port, options.speed);
    service.linkOpen = false;
  }
  if (exitStatus == 0) {
    service.hold(HeldWrite{std::nullopt, {service.event("stopped", "")}});
    service.writeHeld();
  }
  service.store.close();
  return exitStatus;
}

}  // namespace tarn::daemon
