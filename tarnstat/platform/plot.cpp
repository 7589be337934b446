#include "tarnstat/platform/plot.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace tarn::stab {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 560;

struct Colour {
  int r, g, b;
};

// One colour per statistic, told apart also by those who do not see red from green.
Colour colourFor(Stat stat) {
  switch (stat) {
    case Stat::adev:
      return {0, 114, 178};
    case Stat::oadev:
      return {213, 94, 0};
    case Stat::mdev:
      return {0, 158, 115};
    case Stat::tdev:
      return {204, 121, 167};
    case Stat::hdev:
      return {86, 180, 233};
    case Stat::ohdev:
      return {230, 159, 0};
    case Stat::totdev:
      return {80, 80, 80};
  }
  return {0, 0, 0};
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string plotFailureFile;

// PLplot ends the process on a fatal error; say which file it was about and exit as a failed
// output file does (EX_CANTCREAT).
int onPlplotExit(const char* message) {
  std::fprintf(stderr, "tarnstat: %s: cannot draw the plot: %s\n", plotFailureFile.c_str(),
               message);
  return 73;
}

void begin(const std::string& path) {
  PlotFormat format = PlotFormat::png;
  plotFormatFor(path, format);
  // Refuse an unwritable file here, with the system's reason, rather than inside PLplot.
  std::FILE* probe = std::fopen(path.c_str(), "wb");
  if (probe == nullptr) {
    throw PlotError{path + ": cannot create: " + std::strerror(errno)};
  }
  std::fclose(probe);
  plotFailureFile = path;
  plsexit(onPlplotExit);
  plsdev(format == PlotFormat::svg ? "svgcairo" : "pngcairo");
  plsfnam(path.c_str());
  plspage(90.0, 90.0, kWidth, kHeight, 0, 0);
  plscolbg(255, 255, 255);
  plscol0(1, 0, 0, 0);        // axes and labels
  plscol0(2, 200, 200, 200);  // guide lines
  plinit();
  pladv(0);
  plschr(0.0, 0.9);
}

void setColour(int index, Colour c) {
  plscol0(index, c.r, c.g, c.b);
  plcol0(index);
}

}  // namespace

bool plotFormatFor(const std::string& path, PlotFormat& format) {
  const std::string name = lower(path);
  const auto endsWith = [&](const std::string& end) {
    return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith(".png")) {
    format = PlotFormat::png;
    return true;
  }
  if (endsWith(".svg")) {
    format = PlotFormat::svg;
    return true;
  }
  return false;
}

void plotStability(const std::string& path, const Analysis& analysis, const std::string& title) {
  double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
  for (const Row& r : analysis.rows) {
    if (!(r.value > 0.0) || !(r.tau > 0.0)) continue;
    xmin = std::min(xmin, std::log10(r.tau));
    xmax = std::max(xmax, std::log10(r.tau));
    const double lo = r.lo > 0.0 ? r.lo : r.value;
    const double hi = r.hi > 0.0 ? r.hi : r.value;
    ymin = std::min(ymin, std::log10(lo));
    ymax = std::max(ymax, std::log10(hi));
  }
  if (xmin > xmax) {
    xmin = 0.0;
    xmax = 1.0;
    ymin = -1.0;
    ymax = 0.0;
  }
  // Whole decades with a margin, so the axis labels fall on powers of ten.
  xmin = std::floor(xmin);
  xmax = std::max(std::ceil(xmax), xmin + 1.0);
  ymin = std::floor(ymin - 0.05);
  ymax = std::ceil(ymax + 0.05);
  begin(path);
  plvpor(0.1, 0.8, 0.12, 0.9);
  plwind(xmin, xmax, ymin, ymax);

  // Faint guide lines with the slopes of the power-law noises (tau^-1, tau^-1/2, tau^0, tau^1/2),
  // laid through the middle of the plot so that a curve can be read against them.
  plcol0(2);
  pllsty(2);
  const double cx = (xmin + xmax) / 2.0;
  const double cy = (ymin + ymax) / 2.0;
  const struct {
    double slope;
    const char* label;
  } guides[] = {{-1.0, "#gt#u-1#d"}, {-0.5, "#gt#u-1/2#d"}, {0.0, "#gt#u0#d"}, {0.5, "#gt#u1/2#d"}};
  for (const auto& g : guides) {
    PLFLT gx[2] = {xmin, xmax};
    PLFLT gy[2] = {cy + g.slope * (xmin - cx), cy + g.slope * (xmax - cx)};
    plline(2, gx, gy);
    const double ly = cy + g.slope * (xmax - 0.3 - cx);
    if (ly > ymin && ly < ymax) plptex(xmax - 0.3, ly + 0.08, 1.0, g.slope, 0.5, g.label);
  }
  pllsty(1);

  plcol0(1);
  plbox("bcnstl", 0.0, 0, "bcnstvl", 0.0, 0);
  pllab("#gt (s)", "#gs(#gt)", title.c_str());

  std::map<Stat, std::vector<const Row*>> byStat;
  std::vector<Stat> order;
  for (const Row& r : analysis.rows) {
    if (!(r.value > 0.0)) continue;
    if (byStat.find(r.stat) == byStat.end()) order.push_back(r.stat);
    byStat[r.stat].push_back(&r);
  }
  int index = 3;
  double legendY = 0.95;
  for (const Stat stat : order) {
    const std::vector<const Row*>& rows = byStat[stat];
    std::vector<PLFLT> x, y, lo, hi;
    for (const Row* r : rows) {
      x.push_back(std::log10(r->tau));
      y.push_back(std::log10(r->value));
      lo.push_back(std::log10(r->lo > 0.0 ? r->lo : r->value));
      hi.push_back(std::log10(r->hi > 0.0 ? r->hi : r->value));
    }
    setColour(index++, colourFor(stat));
    plwidth(2.0);
    const auto n = static_cast<PLINT>(x.size());
    plline(n, x.data(), y.data());
    plwidth(1.0);
    plpoin(n, x.data(), y.data(), 17);
    plerry(n, x.data(), lo.data(), hi.data());
    // The legend beside the plot, each name in its curve's colour.
    std::string name(statName(stat));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // TDEV is a time, in seconds; the others are fractional frequency.
    if (stat == Stat::tdev) name += " (s)";
    plmtex("rv", 1.0, legendY, 0.0, name.c_str());
    legendY -= 0.06;
  }
  plend();
}

void plotPhase(const std::string& path, const std::vector<double>& phase, double tau0,
               const std::string& title) {
  double lo = 1e300, hi = -1e300;
  for (const double v : phase) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo > hi) {
    lo = -1.0;
    hi = 1.0;
  }
  // Phase in the unit that keeps its numbers readable; time in seconds, hours or days.
  const double span = std::max(std::fabs(lo), std::fabs(hi));
  const char* unit = "s";
  double scale = 1.0;
  if (span < 1e-6) {
    unit = "ns";
    scale = 1e9;
  } else if (span < 1e-3) {
    unit = "#gms";
    scale = 1e6;
  } else if (span < 1.0) {
    unit = "ms";
    scale = 1e3;
  }
  const double seconds = static_cast<double>(phase.size()) * tau0;
  const char* timeUnit = "s";
  double timeScale = 1.0;
  if (seconds > 3.0 * 86400.0) {
    timeUnit = "days";
    timeScale = 1.0 / 86400.0;
  } else if (seconds > 3.0 * 3600.0) {
    timeUnit = "hours";
    timeScale = 1.0 / 3600.0;
  }
  double ylo = lo * scale;
  double yhi = hi * scale;
  if (yhi - ylo <= 0.0) {
    ylo -= 1.0;
    yhi += 1.0;
  }
  const double pad = (yhi - ylo) * 0.05;
  begin(path);
  plvpor(0.1, 0.95, 0.12, 0.9);
  plwind(0.0, std::max(seconds * timeScale, 1e-9), ylo - pad, yhi + pad);
  plcol0(1);
  plbox("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  pllab((std::string("time (") + timeUnit + ")").c_str(),
        (std::string("phase (") + unit + ")").c_str(), title.c_str());
  setColour(3, colourFor(Stat::adev));
  // Drawn in runs between gaps, so a gap stays visible as a break in the line. Long records
  // are thinned to a few points per pixel column, keeping each column's extremes.
  const std::size_t columns = 4 * kWidth;
  const std::size_t per = std::max<std::size_t>(1, phase.size() / columns);
  std::vector<PLFLT> x, y;
  const auto flush = [&]() {
    if (x.size() >= 2) plline(static_cast<PLINT>(x.size()), x.data(), y.data());
    if (x.size() == 1) plpoin(1, x.data(), y.data(), 1);
    x.clear();
    y.clear();
  };
  for (std::size_t start = 0; start < phase.size(); start += per) {
    const std::size_t end = std::min(phase.size(), start + per);
    double cmin = 1e300, cmax = -1e300;
    std::size_t imin = start, imax = start;
    bool gap = false;
    for (std::size_t k = start; k < end; ++k) {
      if (!std::isfinite(phase[k])) {
        gap = true;
        continue;
      }
      if (phase[k] < cmin) cmin = phase[k], imin = k;
      if (phase[k] > cmax) cmax = phase[k], imax = k;
    }
    if (cmin > cmax) {
      flush();
      continue;
    }
    const std::size_t first = std::min(imin, imax);
    const std::size_t second = std::max(imin, imax);
    x.push_back(static_cast<double>(first) * tau0 * timeScale);
    y.push_back(phase[first] * scale);
    if (second != first) {
      x.push_back(static_cast<double>(second) * tau0 * timeScale);
      y.push_back(phase[second] * scale);
    }
    if (gap) flush();
  }
  flush();
  plend();
}

}  // namespace tarn::stab
