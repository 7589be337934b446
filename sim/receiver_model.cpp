#include "sim/receiver_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarn::sim {

namespace {

constexpr double kPowerUpSeconds = 300;
constexpr double kStabilizingSeconds = 3600;
constexpr double kRecoverySeconds = 600;
constexpr std::int64_t kRolloverSeconds = 1024LL * 7 * 86400;

std::string normalised(const std::string& command) {
  std::string text = command;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  std::size_t start = text.find_first_not_of(' ');
  text.erase(0, start == std::string::npos ? text.size() : start);
  if (!text.empty() && text.front() == ':') text.erase(0, 1);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string padded(std::string text, std::size_t width, char fill = ' ') {
  if (text.size() < width) text.append(width - text.size(), fill);
  text.resize(width);
  return text;
}

std::string joined(const std::string& left, const std::string& right) {
  return padded(padded(left, 46) + right, 79);
}

std::string dotted(const std::string& title, const std::string& state) {
  std::string line = title + " ";
  line.append(79 - line.size() - state.size() - 1, '.');
  return line + " " + state;
}

std::string formatted(const char* format, double a, double b = 0, double c = 0) {
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), format, a, b, c);
  return text.data();
}

}  // namespace

std::string receiverReal(double value, int decimals) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%+.*E", decimals, value);
  std::string s = text.data();
  const std::size_t e = s.find('E');
  const char sign = s[e + 1];
  std::string digits = s.substr(e + 2);
  while (digits.size() < 3) digits.insert(0, "0");
  return s.substr(0, e + 1) + sign + digits;
}

std::string receiverInterval(double seconds) {
  const long long tenths = std::llround(seconds * 1e10);  // units of 0.1 ns
  const std::string digits = std::to_string(tenths < 0 ? -tenths : tenths);
  const int exponent = static_cast<int>(digits.size()) - 1 - 10;
  std::string text(1, tenths < 0 ? '-' : '+');
  text += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0");
  std::array<char, 16> power{};
  std::snprintf(power.data(), power.size(), "E%c%03d", tenths == 0 || exponent >= 0 ? '+' : '-',
                tenths == 0 ? 0 : std::abs(exponent));
  return text + power.data();
}

std::string timeCodeChecksum(const std::string& text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  std::array<char, 4> hex{};
  std::snprintf(hex.data(), hex.size(), "%02X", sum & 0xFF);
  return hex.data();
}

ReceiverModel::ReceiverModel(ModelOptions options) : options_(options), random_(options.seed) {}

double ReceiverModel::simSeconds(std::int64_t nowMonoNs) {
  if (startMonoNs_ < 0) startMonoNs_ = nowMonoNs;
  return static_cast<double>(nowMonoNs - startMonoNs_) * 1e-9 * options_.timeScale;
}

bool ReceiverModel::inHoldover(double sim) const {
  return options_.holdoverAt >= 0 && sim >= options_.holdoverAt &&
         sim < options_.holdoverAt + options_.holdoverLength;
}

int ReceiverModel::frequencyFigure(double sim) const {
  if (sim < kPowerUpSeconds) return 3;
  if (inHoldover(sim)) return 2;
  const double recoveryEnd = options_.holdoverAt + options_.holdoverLength + kRecoverySeconds;
  if (options_.holdoverAt >= 0 && sim >= options_.holdoverAt && sim < recoveryEnd) return 2;
  return sim < kStabilizingSeconds ? 1 : 0;
}

int ReceiverModel::timeFigure(double sim) const {
  switch (frequencyFigure(sim)) {
    case 3:
      return 9;
    case 2:
      return 5;
    case 1:
      return 4;
    default:
      return 3;
  }
}

double ReceiverModel::ppsSeconds(double sim) {
  std::normal_distribution<double> noise(0, 4e-9);
  const double wander = 12e-9 * std::sin(sim / 2400.0) + 3e-9;
  const double drift = inHoldover(sim) ? (sim - options_.holdoverAt) * 2e-10 : 0;
  return wander + drift + noise(random_);
}

int ReceiverModel::tracked(double sim) const {
  if (sim < 60) return static_cast<int>(sim / 15);
  return 4 + static_cast<int>(std::lround(
                 1.0 + std::sin(sim / 1900.0 + static_cast<double>(options_.seed % 7))));
}

int ReceiverModel::visible(double sim) const {
  return 10 + static_cast<int>(std::lround(
                  2.0 * std::sin(sim / 3100.0 + static_cast<double>(options_.seed % 5))));
}

std::string ReceiverModel::timeCode(std::int64_t utcSeconds, double sim) const {
  if (options_.weekRollover) utcSeconds -= kRolloverSeconds;
  const std::time_t when = static_cast<std::time_t>(utcSeconds);
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  std::array<char, 32> date{};
  std::string code;
  if (formatF2_) {
    std::strftime(date.data(), date.size(), "%Y%m%d%H%M%S", &utc);
    code = std::string("T2") + date.data();
  } else {
    std::strftime(date.data(), date.size(), "%Y%j%H%M%S", &utc);
    code = std::string("T1") + date.data();
  }
  const int ffom = frequencyFigure(sim);
  code += static_cast<char>('0' + timeFigure(sim));
  code += static_cast<char>('0' + ffom);
  code += options_.leapPending ? '+' : '0';
  code += '0';                    // no request for service
  code += ffom == 3 ? '1' : '0';  // outputs invalid at power-up
  return code + timeCodeChecksum(code);
}

std::string ReceiverModel::statusScreen(double sim, std::int64_t nowUtcNs) {
  const int ffom = frequencyFigure(sim);
  const bool holdover = inHoldover(sim);
  const bool recovery = ffom == 2 && !holdover;
  const int trackedNow = tracked(sim);
  const int visibleNow = visible(sim);
  const std::string validity = ffom == 3   ? "[ Outputs Invalid ]"
                               : ffom == 2 ? "[ Outputs Valid/Reduced Accuracy ]"
                                           : "[ Outputs Valid ]";
  const auto mark = [](bool on) { return std::string(on ? ">> " : "   "); };
  std::int64_t seconds = nowUtcNs / 1'000'000'000;
  if (options_.weekRollover) seconds -= kRolloverSeconds;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  std::array<char, 40> clock{};
  std::strftime(clock.data(), clock.size(), "UTC      %H:%M:%S     %d %b %Y", &utc);

  std::vector<std::string> satellites;
  std::mt19937 sky(static_cast<unsigned>(options_.seed + static_cast<std::uint64_t>(sim / 600)));
  for (int i = 0; i < 6; ++i) {
    std::string row;
    if (i < trackedNow) {
      row = formatted("%3.0f  %2.0f %3.0f", 1.0 + sky() % 32, 10.0 + sky() % 80,
                      static_cast<double>(sky() % 360)) +
            formatted("  %2.0f", 35.0 + sky() % 20);
    }
    if (i < visibleNow - trackedNow) {
      row = padded(row, 19) + formatted("%3.0f  %2.0f %3.0f", 1.0 + sky() % 32,
                                        static_cast<double>(sky() % 30),
                                        static_cast<double>(sky() % 360));
    }
    satellites.push_back(row);
  }

  std::vector<std::string> lines;
  lines.push_back(padded("Receiver Status ", 79, '-'));
  lines.emplace_back(79, ' ');
  lines.push_back(dotted("SYNCHRONIZATION", validity));
  lines.push_back(
      joined("SmartClock Mode ___________________________", "Reference Outputs _______________"));
  lines.push_back(
      joined(mark(ffom <= 1 && !holdover) + "Locked to GPS",
             formatted("TFOM     %.0f             FFOM     %.0f", timeFigure(sim), ffom)));
  lines.push_back(joined(mark(recovery) + "Recovery",
                         formatted("1PPS TI %+.1f ns relative to GPS", ppsSeconds(sim) * 1e9)));
  lines.push_back(joined(mark(holdover) + "Holdover", "HOLD THR 1.000 us"));
  lines.push_back(joined(mark(ffom == 3) + "Power-up", "Holdover Uncertainty ____________"));
  lines.push_back(joined("", "Predict  432.0 us/initial 24 hrs"));
  lines.emplace_back(79, ' ');
  lines.push_back(dotted("ACQUISITION",
                         trackedNow > 0 ? "[ GPS 1PPS CLK Valid ]" : "[ GPS 1PPS CLK Invalid ]"));
  lines.push_back(joined(formatted("Tracking: %.0f ____   Not Tracking: %.0f ________", trackedNow,
                                   std::max(0, visibleNow - trackedNow)),
                         "Time ____________________________"));
  lines.push_back(joined("PRN  El  Az  SS    PRN  El  Az", clock.data()));
  const std::array<std::string, 6> right{
      "GPS 1PPS Synchronized to UTC",
      "ANT DLY  0 ns",
      "Position ________________________",
      sim < kStabilizingSeconds
          ? formatted("MODE Survey: %.0f%% complete", sim / kStabilizingSeconds * 100)
          : "MODE Hold",
      "LAT  N  51:28:38.000",
      "LON  W   0:00:05.000"};
  for (std::size_t i = 0; i < 6; ++i) lines.push_back(joined(satellites[i], right[i]));
  lines.push_back(joined("ELEV MASK 10 deg", "HGT          +45.00 m (MSL)"));
  lines.emplace_back(79, ' ');
  lines.push_back(dotted("HEALTH MONITOR", "[ OK ]"));
  lines.push_back(
      padded("Self Test: OK   Int Pwr: OK   Oven Pwr: OK   OCXO: OK   EFC: OK   GPS Rcv: OK", 79));

  std::string screen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) screen += "\r\n";
    screen += lines[i];
  }
  return screen;
}

std::string ReceiverModel::prompt() const {
  if (error_ == 0) return "scpi > ";
  return "E" + std::to_string(error_) + "> ";
}

Answer ReceiverModel::handle(const std::string& command, std::int64_t nowMonoNs,
                             std::int64_t nowUtcNs) {
  const double sim = simSeconds(nowMonoNs);
  const std::string text = normalised(command);
  Answer answer;
  const auto reply = [&](std::string line) {
    answer.text = std::move(line);
    answer.hasReply = true;
  };
  if (text.empty()) return answer;
  if (text == "*CLS") {
    error_ = 0;
  } else if (text == "LED:ACT 0" || text == "LED:ACT 1") {
    led_ = text.back() == '1';
  } else if (text == "PTIM:TCOD:FORM F1" || text == "PTIM:TCOD:FORM F2") {
    formatF2_ = text.back() == '2';
  } else if (text == "DIAG:ROSC:EFC:ABS?") {
    std::normal_distribution<double> noise(0, 1.5);
    const double ageing = sim / 86400.0 * 4;
    const double temperature = 25 * std::sin(sim / 5400.0);
    const double holdStep = inHoldover(sim) ? 120 : 0;
    reply("+" +
          std::to_string(std::lround(713392 + ageing + temperature + holdStep + noise(random_))));
  } else if (text == "PTIM:TINT?") {
    // The first interval is the mean of ten one-second readings.
    if (sim < 10) {
      error_ = -230;
    } else {
      reply(receiverInterval(ppsSeconds(sim)));
    }
  } else if (text == "PTIM:GPS:SAT:TRAC:COUN?") {
    reply("+" + std::to_string(tracked(sim)));
  } else if (text == "PTIM:GPS:SAT:VIS:PRED:COUN?") {
    reply("+" + std::to_string(visible(sim)));
  } else if (text == "ROSC:HOLD:DUR?") {
    const bool holding = inHoldover(sim);
    const double duration = options_.holdoverAt >= 0 && sim >= options_.holdoverAt
                                ? std::min(sim - options_.holdoverAt, options_.holdoverLength)
                                : 0;
    reply(receiverReal(duration, 5) + (holding ? ",1" : ",0"));
  } else if (text == "PTIM:TCOD?") {
    const std::int64_t nextEdge = (nowUtcNs / 1'000'000'000 + 1) * 1'000'000'000;
    answer.notBeforeUtcNs = nextEdge + 20'000'000;
    reply(timeCode(nextEdge / 1'000'000'000 + 1, sim));
  } else if (text == "SYSTEM:STATUS?" || text == "SYST:STAT?") {
    reply(statusScreen(sim, nowUtcNs));
  } else {
    error_ = -113;
  }
  return answer;
}

}  // namespace tarn::sim
