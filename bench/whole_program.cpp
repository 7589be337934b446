// Whole-program measurements: each program runs against the receiver double on a pseudo-terminal
// and is measured from outside: CPU idle and under a full line, tick lateness against the
// k-periods schedule, latency from a byte to the screen, ESC to exit, start-up, peak memory and
// bytes written to the terminal per tick.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_stats.h"
#include "tests/support/program_run.h"
#include "tests/support/receiver_double.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using tarn::test::cpuNs;
using tarn::test::peakRssKiB;
using tarn::test::ProgramRun;
using tarn::test::ReceiverDouble;
using tarn::test::TempDir;

constexpr double kPeriodNs = 18.0 * 65536 / 1193182 * 1e9;  // updateSeconds 1

std::int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

struct Row {
  std::string program;
  double startupMs = 0;
  double idleCpuPercent = 0;
  double loadCpuPercent = 0;
  double tickP50Ms = 0, tickP99Ms = 0, tickMaxMs = 0, tickDriftMs = 0;
  int ticks = 0;
  double byteToScreenP50Ms = -1, byteToScreenP99Ms = -1;
  double escToExitMs = 0;
  long peakRssKiB = 0;
  double bytesPerTick = -1;
};

struct Program {
  std::string name;
  std::string path;
  bool window;
};

Row measure(const Program& program, int idleSeconds, int loadSeconds) {
  Row row;
  row.program = program.name;
  TempDir dir;
  ReceiverDouble receiver(dir.path());
  dir.write("Z.SET", program.window ? "1,19200,1,0" : "1,19200,1");
  std::atomic<bool> answerTimeCodes{program.name == "tarnface"};
  std::atomic<int> second{0};
  receiver.answer([&](const std::string& command) -> std::optional<std::string> {
    if (command == "PTIM:TCOD?" && answerTimeCodes) {
      char code[32];
      std::snprintf(code, sizeof code, "T2200702042004%02d3100034", second++ % 60);
      return std::string(code);
    }
    return std::nullopt;
  });
  tarn::test::RunOptions options;
  options.workingDirectory = dir.path();
  options.environment = {"SDL_VIDEODRIVER=dummy", "TERM=xterm-256color", "LANG=C.UTF-8"};
  options.rows = program.name.rfind("tarnpeek", 0) == 0 ? 50 : 25;
  const std::int64_t started = nowNs();
  ProgramRun run(program.path, options);
  if (program.window) {
    receiver.waitForLines(1, 5s);
  } else {
    for (int i = 0; i < 500 && run.output().empty(); ++i) run.waitForOutput("\x1b", 1ms);
  }
  row.startupMs = static_cast<double>(nowNs() - started) / 1e6;

  // Idle: nothing arrives but the prompts of its own commands.
  receiver.waitForLines(program.window ? 4 : 5, 5s);
  const std::size_t outputBefore = run.output().size();
  const std::size_t ticksBefore = receiver.lines().size();
  std::int64_t cpu0 = cpuNs(run.pid());
  std::int64_t t0 = nowNs();
  run.waitForExit(std::chrono::seconds(idleSeconds));
  row.idleCpuPercent =
      static_cast<double>(cpuNs(run.pid()) - cpu0) / static_cast<double>(nowNs() - t0) * 100;
  if (program.name == "tarnface") {
    const double ticks = static_cast<double>(receiver.lines().size() - ticksBefore) / 4;
    row.bytesPerTick =
        ticks > 0 ? static_cast<double>(run.output().size() - outputBefore) / ticks : -1;
  }
  answerTimeCodes = false;

  // A full line: replies arriving back to back at 19200 bit/s (1,920 characters a second).
  std::atomic<bool> flooding{true};
  std::thread line([&] {
    const std::string reply = program.name == "tarnpeek"
                                  ? "Tracking: 5 ____   Not Tracking: 4 ________\r\n"
                                  : "scpi > +713392\r\n";
    const double perChar = 1e9 / 1920;
    std::int64_t next = nowNs();
    while (flooding) {
      receiver.send(reply);
      next += static_cast<std::int64_t>(perChar * static_cast<double>(reply.size()));
      const std::int64_t wait = next - nowNs();
      if (wait > 0) ::poll(nullptr, 0, static_cast<int>(wait / 1'000'000));
    }
  });
  cpu0 = cpuNs(run.pid());
  t0 = nowNs();
  run.waitForExit(std::chrono::seconds(loadSeconds));
  row.loadCpuPercent =
      static_cast<double>(cpuNs(run.pid()) - cpu0) / static_cast<double>(nowNs() - t0) * 100;
  flooding = false;
  line.join();

  // Byte to screen on the terminal: one byte through the line until the terminal shows it.
  if (program.name == "tarnpeek") {
    std::vector<double> latencies;
    run.waitForExit(300ms);
    for (int i = 0; i < 50; ++i) {
      run.output();
      const std::size_t before = run.output().size();
      const std::int64_t sent = nowNs();
      receiver.send(i % 2 == 0 ? "Q" : "R");
      for (int spin = 0; spin < 1000 && run.output().size() == before; ++spin)
        run.waitForOutput("\x01", 1ms);
      latencies.push_back(static_cast<double>(nowNs() - sent) / 1e6);
    }
    row.byteToScreenP50Ms = percentile(latencies, 0.5);
    row.byteToScreenP99Ms = percentile(latencies, 0.99);
  }

  // Ticks against the k-periods schedule, counted from the first one.
  std::vector<std::int64_t> ticks;
  for (const auto& received : receiver.lines()) {
    if (received.text == "*CLS") ticks.push_back(received.atNs);
  }
  // Each tick's offset from the k-periods schedule; the earliest is taken as on time, since the
  // program's own start is not seen from outside.
  std::vector<double> offsets;
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    offsets.push_back(
        (static_cast<double>(ticks[k] - ticks[0]) - kPeriodNs * static_cast<double>(k)) / 1e6);
  }
  const double earliest = offsets.empty() ? 0 : *std::min_element(offsets.begin(), offsets.end());
  std::vector<double> lateness;
  for (const double offset : offsets) lateness.push_back(offset - earliest);
  row.ticks = static_cast<int>(ticks.size());
  row.tickP50Ms = percentile(lateness, 0.5);
  row.tickP99Ms = percentile(lateness, 0.99);
  row.tickMaxMs = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
  row.tickDriftMs = offsets.empty() ? 0 : offsets.back() - offsets.front();

  row.peakRssKiB = peakRssKiB(run.pid());
  const std::int64_t esc = nowNs();
  run.type("\x1b");
  if (program.window) run.signal(SIGTERM);  // the dummy window has no keyboard of its own
  run.waitForExit(5s);
  row.escToExitMs = static_cast<double>(nowNs() - esc) / 1e6;
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = 30;
  int loadSeconds = 10;
  std::string busyDir;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--idle-seconds") idleSeconds = std::stoi(argv[i + 1]);
    if (option == "--load-seconds") loadSeconds = std::stoi(argv[i + 1]);
    if (option == "--busy-build") busyDir = std::filesystem::absolute(argv[i + 1]).string();
  }
  std::vector<Program> programs{{"tarnview", TARNVIEW_PATH, true},
                                {"tarnface", TARNFACE_PATH, false},
                                {"tarnpeek", TARNPEEK_PATH, false}};
  if (!busyDir.empty()) {
    programs.push_back({"tarnview (busy loop)", busyDir + "/tarnview/tarnview", true});
    programs.push_back({"tarnface (busy loop)", busyDir + "/tarnface/tarnface", false});
    programs.push_back({"tarnpeek (busy loop)", busyDir + "/tarnpeek/tarnpeek", false});
  }
  std::vector<Row> rows(programs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    threads.emplace_back([&, i] { rows[i] = measure(programs[i], idleSeconds, loadSeconds); });
  }
  for (std::thread& t : threads) t.join();

  std::printf(
      "| program | start-up ms | idle CPU %% | CPU at 19200 bit/s %% | ticks | tick lateness p50 / "
      "p99 / max ms | drift ms | byte to screen p50 / p99 ms | ESC to exit ms | peak RSS KiB | "
      "terminal bytes per tick |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    char latency[64] = "n/a";
    if (r.byteToScreenP50Ms >= 0)
      std::snprintf(latency, sizeof latency, "%.2f / %.2f", r.byteToScreenP50Ms,
                    r.byteToScreenP99Ms);
    char perTick[32] = "n/a";
    if (r.bytesPerTick >= 0) std::snprintf(perTick, sizeof perTick, "%.0f", r.bytesPerTick);
    std::printf(
        "| %s | %.1f | %.3f | %.2f | %d | %.2f / %.2f / %.2f | %.2f | %s | %.1f | %ld | %s |\n",
        r.program.c_str(), r.startupMs, r.idleCpuPercent, r.loadCpuPercent, r.ticks, r.tickP50Ms,
        r.tickP99Ms, r.tickMaxMs, r.tickDriftMs, latency, r.escToExitMs, r.peakRssKiB, perTick);
  }
  return 0;
}
