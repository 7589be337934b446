// Costs of the programs' hot paths: per received byte, per character written, per line drawn,
// per masked number, per idle service() and per presented screen update.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/display.h"
#include "common/masked.h"
#include "common/platform/clock.h"
#include "common/platform/terminal_screen.h"
#include "common/platform/window_screen.h"
#include "common/tick_timer.h"
#include "tarnface/clock.h"
#include "tarnpeek/status.h"
#include "tarnsim/receiver_model.h"
#include "tarnview/monitor.h"

namespace tarn {
namespace {

// One poll cycle of replies as a Z3801A frames them, one line per query index.
const std::string kReplies[6] = {"scpi > +713392\r\n",
                                 "scpi > -4.1E-009\r\n",
                                 "scpi > +5\r\n",
                                 "scpi > +0.00000E+000,0\r\n",
                                 "scpi > T2200702042004323100034\r\n",
                                 "scpi > +9\r\n"};

// The bytes taken in, as a rate and as the time each took.
void reportBytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same bytes taken in by receive, one at a time, on every iteration.
template <typename Receive>
void receiveEachIteration(benchmark::State& state, const std::string& bytes, Receive receive) {
  std::int64_t received = 0;
  for (auto _ : state) {
    for (const char c : bytes) receive(static_cast<unsigned char>(c));
    received += static_cast<std::int64_t>(bytes.size());
  }
  reportBytes(state, received);
}

void BM_MonitorReceivePerByte(benchmark::State& state) {
  Monitor monitor;
  monitor.settings.debugView = "0";
  monitor.send = [](std::string_view) {};
  monitor.writeLogLine = [](std::string_view) {};
  drawStartScreen(monitor);
  monitor.display.clearScreen();
  monitor.state.chartColumn = 2;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (int index = 0; index < 6; ++index) {
      monitor.state.queryIndex = index;
      for (const char c : kReplies[index])
        receiveMonitorByte(monitor, static_cast<unsigned char>(c));
      bytes += static_cast<std::int64_t>(kReplies[index].size());
    }
  }
  reportBytes(state, bytes);
}
BENCHMARK(BM_MonitorReceivePerByte);

void BM_ClockReceivePerByte(benchmark::State& state) {
  ClockState clock;
  Display display(25);
  drawClockStartScreen(display);
  receiveEachIteration(state, "scpi > scpi > T2200702042004323100034\r\nscpi > scpi > ",
                       [&](unsigned char c) { receiveClockByte(clock, display, c); });
}
BENCHMARK(BM_ClockReceivePerByte);

void BM_StatusEchoPerByte(benchmark::State& state) {
  sim::ReceiverModel model({});
  const std::string screen = model.handle("SYSTEM:STATUS?", 0, 0).text + "\r\nscpi > ";
  StatusState terminal;
  Display display(25);
  drawStatusStartScreen(display);
  receiveEachIteration(state, screen, [&](unsigned char c) { echoByte(terminal, display, c); });
}
BENCHMARK(BM_StatusEchoPerByte);

void BM_WriteTextPerCharacter(benchmark::State& state) {
  Display display;
  if (state.range(0) == 1) display.setGraphicsMode();
  const std::string text = "Instantaneous and average difference between Z3801 1PPS reference";
  for (auto _ : state) {
    display.moveCursor(5, 1);
    display.writeText(text);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriteTextPerCharacter)->Arg(0)->Arg(1)->ArgName("graphics");

void BM_DrawLineAcrossTheChart(benchmark::State& state) {
  Display display;
  display.setGraphicsMode();
  for (auto _ : state) display.drawLine(2, 0, 638, 300, 14);
}
BENCHMARK(BM_DrawLineAcrossTheChart);

void BM_FormatMasked(benchmark::State& state) {
  double value = 713392;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatMasked("+########", value));
    benchmark::DoNotOptimize(formatMasked("+####.#", -4.1));
    value += 1;
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FormatMasked);

void BM_TickServiceWithNothingDue(benchmark::State& state) {
  TickTimer timer(platform::monotonicNs);
  timer.registerHandler(86400, [] {});
  timer.start();
  for (auto _ : state) timer.service();
}
BENCHMARK(BM_TickServiceWithNothingDue);

// The text presenter on a pseudo-terminal: one field changed, then presented.
void BM_TerminalPresentOneField(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ::setenv("TERM", "xterm-256color", 1);
  platform::TerminalScreen screen;
  screen.openOn(slave);
  Display display(25);
  display.writeText("UTC Time:");
  screen.present(display);
  char drain[65536];
  while (::read(master, drain, sizeof drain) > 0) {
  }
  std::int64_t written = 0;
  int second = 0;
  for (auto _ : state) {
    display.moveCursor(4, 30);
    const std::string text = "13:07:" + std::to_string(10 + second++ % 50);
    display.writeText(text);
    screen.present(display);
    for (ssize_t n; (n = ::read(master, drain, sizeof drain)) > 0;) written += n;
  }
  screen.close();
  state.counters["bytes_per_update"] =
      static_cast<double>(written) / static_cast<double>(state.iterations());
  ::close(master);
  ::close(slave);
}
BENCHMARK(BM_TerminalPresentOneField);

// The window presenter on the dummy driver: one frame of the 640 x 480 surface.
void BM_WindowPresentFrame(benchmark::State& state) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  Display display;
  display.setGraphicsMode();
  platform::WindowScreen window;
  window.open("benchmark");
  std::int64_t now = 1'000'000'000;
  for (auto _ : state) {
    display.setPixel(10, 10, static_cast<int>(now / 1'000'000 % 16));
    window.present(display, now);
    now += 20'000'000;
  }
  window.close();
}
BENCHMARK(BM_WindowPresentFrame);

}  // namespace
}  // namespace tarn

BENCHMARK_MAIN();
