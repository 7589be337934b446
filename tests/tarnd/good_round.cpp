#include "tests/tarnd/good_round.h"

#include "tarnsim/receiver_model.h"

namespace tarn::test {

daemon::Round goodRound(std::int64_t hostUtcMs, bool slowQueries) {
  daemon::Round r;
  daemon::Sample& s = r.sample;
  s.hostUtcMs = hostUtcMs;
  // A time code is sent for the next 1PPS edge.
  s.receiverUtc = hostUtcMs / 1000 + 1;
  setTint(s, -4.1e-9);
  s.efcCounts = 713392;
  s.holdover = false;
  s.holdoverSeconds = 0;
  s.tracked = 5;
  s.tfom = 3;
  s.ffom = 0;
  s.leap = '0';
  s.validity = 0;
  r.asked = {":PTIM:TINT?", ":DIAG:ROSC:EFC:ABS?", ":ROSC:HOLD:DUR?", ":PTIM:GPS:SAT:TRAC:COUN?",
             ":PTIM:TCOD?"};
  if (slowQueries) {
    s.visible = 9;
    s.gpsMinusUtc = 18;
    s.holdoverUncertaintySeconds = 4.32e-4;
    for (const char* command :
         {":PTIM:GPS:SAT:VIS:PRED:COUN?", ":PTIM:LEAP:ACC?", ":ROSC:HOLD:TUNC:PRED?"})
      r.asked.emplace_back(command);
  }
  return r;
}

void setTint(daemon::Sample& sample, std::optional<double> seconds) {
  sample.tintSeconds = seconds;
  sample.tintText = seconds ? sim::receiverInterval(*seconds) : std::string();
}

}  // namespace tarn::test
