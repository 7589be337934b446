// The query engine: one command at a time, each reply read up to its prompt, the readings of a
// round gathered into a Round. Bytes come in with the time they arrived, command lines go out
// through the sender it is given; it never holds a port, so every case is tested without one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/time/gps.h"
#include "tarnd/sample.h"

namespace tarn::daemon {

enum class Query {
  formatF2,
  clearStatus,
  tint,
  efc,
  holdover,
  tracked,
  timeCode,
  visible,
  leapSeconds,
  holdoverUncertainty,
  status,
};

// The command line for a query, without its carriage return.
std::string_view commandFor(Query query);

struct RoundPlan {
  bool slow = false;    // the once-a-minute queries
  bool status = false;  // the status screen
};

class QueryEngine {
 public:
  // send gets a command line without its carriage return.
  using Sender = std::function<void(std::string_view line)>;

  // charactersPerSecond sets how long a long reply may take on the line.
  QueryEngine(Sender send, int charactersPerSecond);

  // A freshly opened line: anything in progress is dropped.
  void linkUp();
  bool busy() const { return inFlight_.has_value() || !queue_.empty() || resyncing_; }
  void startRound(std::int64_t nowNs, std::int64_t hostUtcMs, RoundPlan plan);
  void receive(std::string_view bytes, std::int64_t nowNs);
  // Moves on with time: the end of a pause to get back in step.
  void tick(std::int64_t nowNs);
  // The command in flight has had no prompt within its time, and nothing else has come for as
  // long: the receiver has stopped answering. A receiver still sending is given up to a minute.
  bool overdue(std::int64_t nowNs) const;
  std::optional<std::int64_t> deadlineNs() const;
  // The round just completed, once.
  std::optional<Round> takeRound();
  // A prompt has come since the line was opened.
  bool answered() const { return answered_; }
  // The command whose answer is awaited, for messages.
  std::string_view awaiting() const;

 private:
  struct InFlight {
    Query query;
    std::int64_t sentNs;
    std::int64_t allowedNs;
    std::int64_t lastByteNs;
  };
  void sendNext(std::int64_t nowNs);
  void finish(std::string_view beforePrompt, int errorCode, std::int64_t nowNs);
  // False when the reply cannot be the answer to query.
  bool decode(Query query, std::string_view beforePrompt);
  void lineFault(std::string text);
  // Output that came after a prompt, before the next command was sent.
  void stray(std::string_view bytes);
  void clearStray();

  Sender send_;
  int charactersPerSecond_;
  bool formatSent_ = false;
  bool answered_ = false;
  int gpsMinusUtc_ = kGpsMinusUtcSince2017;
  std::deque<Query> queue_;
  std::optional<InFlight> inFlight_;
  std::string output_;  // what has come since the command in flight was sent
  bool overflowed_ = false;
  // Output after a prompt and before the next command: no reply to anything. Blanks and bare
  // prompts are let be; anything else counts as one line fault with the next command's reply.
  std::string strayHead_;   // the start of a bare prompt not yet whole
  std::string strayShown_;  // the first bytes, for the fault's description
  bool strayNoise_ = false;
  std::optional<std::string> strayBeforeSent_;  // noise before the command in flight, shown
  // A reply that cannot be the answer to the command sent (one left over from before the line
  // was opened, or from a command given up on) means replies and commands are out of step:
  // nothing is sent until the line has been quiet long enough for every stale reply to be over.
  bool resyncing_ = false;
  std::int64_t resyncStartNs_ = 0;
  std::int64_t lastByteNs_ = 0;
  Round round_;
  bool roundOpen_ = false;
  std::optional<Round> done_;
};

}  // namespace tarn::daemon
