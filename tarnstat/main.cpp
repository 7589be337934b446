// tarnstat: frequency stability of a phase or frequency record, from the command line.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/licence.h"
#include "common/version.h"
#include "stability/analysis.h"
#include "stability/preprocess.h"
#include "stability/readers/input_error.h"
#include "stability/readers/utc_time.h"
#include "tarnstat/database_input.h"
#include "tarnstat/input_file.h"
#include "tarnstat/plot.h"
#include "tarnstat/report.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// PLplot's cairo driver, loaded through libltdl, leaves fontconfig's caches to the process's end.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libfontconfig.so\nleak:libltdl.so\n";
}
#endif
#endif

namespace {

using namespace tarn::stab;

// sysexits.h values, spelled out so that the reasons read at the point of use.
constexpr int kUsage = 64;       // EX_USAGE
constexpr int kDataError = 65;   // EX_DATAERR
constexpr int kNoInput = 66;     // EX_NOINPUT
constexpr int kCantCreate = 73;  // EX_CANTCREAT
constexpr int kIoError = 74;     // EX_IOERR

struct Options {
  std::string file;
  std::string type;
  std::optional<double> tau0;
  std::vector<std::string> stats{"oadev", "mdev", "tdev"};
  std::vector<std::size_t> factors;
  std::string taus = "octave";
  double confidence = 68.3;
  std::string format = "table";
  std::string plot;
  std::string phasePlot;
  bool removeDrift = false;
  std::optional<double> outlierSigma;
  std::string db;
  DatabaseRange range;
};

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "tarnstat: %s\n", message.c_str());
  return status;
}

std::string listOf(const std::vector<Stat>& stats) {
  std::string s;
  for (const Stat stat : stats) s += (s.empty() ? "" : ", ") + std::string(statName(stat));
  return s;
}

std::string plural(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

int run(const Options& o, bool typeGiven) {
  const bool fromDb = !o.db.empty();
  const std::string& source = fromDb ? o.db : o.file;
  AnalysisOptions analysis;
  analysis.stats.clear();
  for (const std::string& name : o.stats) {
    const std::optional<Stat> stat = statFromName(name);
    if (!stat) {
      return fail(kUsage, "--stat: unknown statistic \"" + name +
                              "\" (adev, oadev, mdev, tdev, hdev, ohdev, totdev)");
    }
    if (std::find(analysis.stats.begin(), analysis.stats.end(), *stat) == analysis.stats.end()) {
      analysis.stats.push_back(*stat);
    }
  }
  if (!o.factors.empty()) {
    analysis.spacing = TauSpacing::explicitFactors;
    analysis.factors = o.factors;
  } else {
    analysis.spacing = o.taus == "decade" ? TauSpacing::decade : TauSpacing::octave;
  }
  // A level above 1 is a percentage.
  analysis.confidence = o.confidence > 1.0 ? o.confidence / 100.0 : o.confidence;
  if (!(analysis.confidence > 0.0 && analysis.confidence < 1.0)) {
    return fail(kUsage, "--ci: the level must lie between 0 and 100 %");
  }
  PlotFormat plotFormat = PlotFormat::png;
  for (const std::string* path : {&o.plot, &o.phasePlot}) {
    if (!path->empty() && !plotFormatFor(*path, plotFormat)) {
      return fail(kUsage, *path + ": a plot is written as .png or .svg");
    }
  }

  LoadedInput input;
  try {
    input = fromDb ? loadDatabase(o.db, o.range, o.tau0) : loadInput(o.file, o.tau0);
  } catch (const FileError& e) {
    return fail(e.opening ? kNoInput : kIoError, e.message);
  } catch (const InputError& e) {
    return fail(kDataError, e.what());
  }
  const bool isLog = input.kind == InputKind::z3801Log;
  if ((isLog || fromDb) && typeGiven && o.type != "phase") {
    return fail(kUsage, source +
                            (fromDb ? ": tarnd's database holds phase (the 1PPS time interval)"
                                    : ": a z3801.log holds phase (its PPS column)") +
                            "; --type " + o.type + " does not apply");
  }
  const bool frequency = !isLog && !fromDb && o.type == "frequency";
  if (!(input.tau0 > 0.0) || !std::isfinite(input.tau0)) {
    return fail(kUsage, "--tau0: the sample interval must be a positive number of seconds");
  }
  if (fromDb) {
    if (input.withoutPps > 0) {
      std::fprintf(stderr, "tarnstat: %s: %s without a time interval, taken as gaps\n",
                   source.c_str(), plural(input.withoutPps, "round").c_str());
    }
    if (input.dropped > 0) {
      std::fprintf(stderr,
                   "tarnstat: %s: %s dropped: the receiver's time repeated, went back, or lay "
                   "beyond the span read\n",
                   source.c_str(), plural(input.dropped, "round").c_str());
    }
    if (input.inserted > 0) {
      std::fprintf(stderr, "tarnstat: %s: %s where the receiver's time skips ahead\n",
                   source.c_str(), plural(input.inserted, "missing round").c_str());
    }
  } else {
    if (input.withoutPps > 0) {
      std::fprintf(stderr, "tarnstat: %s: %zu record%s without a PPS reading, taken as gaps\n",
                   o.file.c_str(), input.withoutPps, input.withoutPps == 1 ? "" : "s");
    }
    if (input.inserted > 0) {
      std::fprintf(stderr, "tarnstat: %s: %zu missing sample%s where the time skips ahead\n",
                   o.file.c_str(), input.inserted, input.inserted == 1 ? "" : "s");
    }
  }

  const std::size_t inputSamples = input.values.size();
  PhaseData data = frequency ? fromFrequency(input.values, input.tau0)
                             : fromPhase(std::move(input.values), input.tau0);
  input.values = {};
  if (data.size() < 2) {
    return fail(kDataError, source + ": fewer than two usable samples");
  }
  std::optional<OutlierRemoval> outliers;
  if (o.outlierSigma) outliers = removeOutliers(data, *o.outlierSigma);
  std::optional<DriftRemoval> drift;
  if (o.removeDrift) drift = removeFrequencyDrift(data);

  if (!o.phasePlot.empty()) {
    // The phase as analysed, with the gaps left as breaks.
    std::vector<double> shown = data.x;
    GapCursor cursor(data.gaps);
    for (std::size_t k = 0; k < shown.size(); ++k) {
      const bool before = k > 0 && spanClear(data.gaps, k - 1, k);
      const bool after = k + 1 < shown.size() && cursor.clear(k, k + 1);
      if (!before && !after) shown[k] = std::nan("");
    }
    try {
      plotPhase(o.phasePlot, shown, data.tau0, source);
    } catch (const PlotError& e) {
      return fail(kCantCreate, e.message);
    }
  }

  ReportHeader header;
  header.file = source;
  header.kind = fromDb ? "tarnd database" : isLog ? "z3801.log" : "column";
  header.type = frequency ? "frequency" : "phase";
  header.missing = data.missing;
  header.inputSamples = inputSamples;
  header.tau0 = data.tau0;
  header.tau0Source = o.tau0               ? "--tau0"
                      : fromDb             ? "round spacing"
                      : input.tau0FromFile ? (isLog ? "time stamps" : "time column")
                                           : "default";
  header.confidence = analysis.confidence;
  header.drift = drift ? &*drift : nullptr;
  header.outliers = outliers ? &*outliers : nullptr;

  const Prepared prepared = prepare(std::move(data));
  header.samples = prepared.data.size();
  const Analysis result = analyze(prepared, analysis);
  for (const Omitted& om : result.omitted) {
    std::fprintf(stderr, "tarnstat: af %zu omitted for %s: %s\n", om.af, listOf(om.stats).c_str(),
                 om.gaps ? "every term spans a gap" : "too few points");
  }
  Format format = Format::table;
  if (o.format == "csv") format = Format::csv;
  if (o.format == "json") format = Format::json;
  const std::string text = formatReport(header, result, format);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return fail(kIoError, "cannot write the results");

  if (!o.plot.empty()) {
    try {
      plotStability(o.plot, result, source);
    } catch (const PlotError& e) {
      return fail(kCantCreate, e.message);
    }
  }
  return 0;
}

}  // namespace

int runTarnstat(int argc, char** argv) {
  CLI::App app{
      "Frequency stability (Allan deviation and its relatives, with confidence intervals) of a\n"
      "phase or frequency record: a column file (one value per line, or time,value),\n"
      "tarnview's z3801.log (its PPS column as phase), or tarnd's database (--db: the 1PPS\n"
      "time interval of its rounds as phase).",
      "tarnstat"};
  Options o;
  std::string from;
  std::string to;
  CLI::Option* file = app.add_option("FILE", o.file, "the record: a column file or a z3801.log");
  CLI::Option* type = app.add_option("--type", o.type, "what a column file holds (default phase)")
                          ->check(CLI::IsMember({"phase", "frequency"}));
  app.add_option("--tau0", o.tau0,
                 "seconds between samples (default: from the time column, the stamps or the "
                 "rounds' spacing, else 1)")
      ->check(CLI::PositiveNumber);
  // A list is one argument split at its commas: FILE, optional now that --db may stand for it,
  // must not be taken as one more item.
  app.add_option("--stat", o.stats, "statistics: adev,oadev,mdev,tdev,hdev,ohdev,totdev")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->capture_default_str();
  CLI::Option* af = app.add_option("--af", o.factors, "averaging factors, e.g. 1,10,100")
                        ->delimiter(',')
                        ->allow_extra_args(false);
  CLI::Option* taus = app.add_option("--taus", o.taus, "octave or decade (1-2-5) factors")
                          ->check(CLI::IsMember({"octave", "decade"}))
                          ->capture_default_str();
  af->excludes(taus);
  app.add_option("--ci", o.confidence, "confidence level in % (or as a fraction)")
      ->capture_default_str();
  app.add_option("--format", o.format, "table, csv or json")
      ->check(CLI::IsMember({"table", "csv", "json"}))
      ->capture_default_str();
  app.add_option("--plot", o.plot, "write the sigma(tau) plot to FILE.png or FILE.svg");
  app.add_option("--phase-plot", o.phasePlot, "write the phase against time to FILE.png or .svg");
  app.add_flag("--remove-drift", o.removeDrift, "remove a linear frequency drift first");
  app.add_option("--remove-outliers", o.outlierSigma,
                 "make frequency samples beyond SIGMA scaled median absolute deviations gaps "
                 "(5 is usual)")
      ->check(CLI::PositiveNumber);
  CLI::Option* db = app.add_option(
      "--db", o.db, "tarnd's database instead of FILE: its rounds' 1PPS time interval");
  file->excludes(db);
  CLI::Option* fromOption =
      app.add_option(
             "--from", from,
             "with --db, the rounds from this UTC time on: 2026-03-01, 2026-03-01T12:00:00Z "
             "or @seconds since 1970")
          ->needs(db);
  CLI::Option* toOption =
      app.add_option("--to", to, "with --db, the rounds before this UTC time")->needs(db);
  app.set_version_flag("--version", tarn::versionAnswerWithoutFinalNewline(
                                        std::string("tarnstat ") + std::string(tarn::kVersion)));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }
  if (o.file.empty() && o.db.empty()) return fail(kUsage, "FILE or --db is required");
  for (const std::size_t m : o.factors) {
    if (m == 0) return fail(kUsage, "--af: averaging factors are whole numbers from 1");
  }
  for (const auto& [given, text, into] : {std::tuple{fromOption, &from, &o.range.fromUtc},
                                          std::tuple{toOption, &to, &o.range.toUtc}}) {
    if (given->count() == 0) continue;
    *into = parseUtcTime(*text);
    if (!*into) {
      return fail(kUsage, given->get_name() + ": not a UTC time: " + *text +
                              " (give 2026-03-01, 2026-03-01T12:00:00Z or @seconds)");
    }
  }
  if (o.range.fromUtc && o.range.toUtc && !(*o.range.fromUtc < *o.range.toUtc)) {
    return fail(kUsage, "--from: must be earlier than --to");
  }
  return run(o, type->count() > 0);
}

int main(int argc, char** argv) {
  // Whatever escapes (memory running out on a huge file, above all) is still said and named.
  try {
    return runTarnstat(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnstat: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tarnstat: unexpected failure\n");
  }
  return 70;  // EX_SOFTWARE
}
