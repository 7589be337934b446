// tarnstat as a user runs it: real files in a temporary folder, its output and exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/licence.h"
#include "tests/stability/tarnstat_run.h"
#include "tests/support/temp_dir.h"

namespace tarn::stab {
namespace {

using Result = test::TarnstatResult;
using test::tarnstat;

std::string thousandPointFile() {
  std::string text;
  std::uint64_t n = 1234567890;
  char line[64];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(line, sizeof line, "%.17g\n", static_cast<double>(n) / 2147483647.0);
    text += line;
    n = (16807 * n) % 2147483647;
  }
  return text;
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream l(line);
    std::string f;
    while (std::getline(l, f, ',')) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

// A log as tarnview writes it: a two-second tick, so a record every twelve seconds, five to a
// minute; the phase wanders by a few nanoseconds.
std::string z3801Log(int minutes) {
  std::string log = "UTC,EFC,PPS\r\n";
  std::uint64_t state = 42;
  double phase = 0.0;
  for (int m = 0; m < minutes; ++m) {
    for (int i = 0; i < 5; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      phase += (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 2e-9;
      char line[80];
      const int minute = 4 + m;
      std::snprintf(line, sizeof line, "20070204%02d%02d, +713395,%+.2E\r\n", 20 + minute / 60,
                    minute % 60, phase);
      std::string text = line;
      // The receiver prints three exponent digits.
      const std::size_t e = text.find('E');
      text.insert(e + 2, "0");
      log += text;
    }
  }
  return log;
}

TEST(Tarnstat, ReproducesThePublishedValuesAsCsv) {
  test::TempDir dir;
  dir.write("y.txt", thousandPointFile());
  const Result r = tarnstat(
      dir, {"--type", "frequency", "--af", "1,10,100", "--stat",
            "adev,oadev,mdev,tdev,hdev,ohdev,totdev", "--format", "csv", (dir / "y.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csvRows(r.out);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"stat", "af", "tau", "value", "n", "edf", "lo", "hi",
                                               "alpha"}));
  // Riley's test suite and NIST SP 1065 Table 31 (see reference_test.cpp).
  struct Row {
    std::size_t index;
    const char* stat;
    double published;
  };
  for (const Row row :
       {Row{2, "adev", 9.965736e-02}, Row{6, "oadev", 3.241343e-02}, Row{11, "tdev", 3.563623e-01},
        Row{18, "ohdev", 3.237638e-02}, Row{21, "totdev", 3.406530e-02}}) {
    EXPECT_EQ(rows[row.index][0], row.stat);
    EXPECT_NEAR(std::stod(rows[row.index][3]) / row.published, 1.0, 1.1e-6) << row.stat;
    const double lo = std::stod(rows[row.index][6]);
    const double hi = std::stod(rows[row.index][7]);
    EXPECT_LT(lo, row.published);
    EXPECT_GT(hi, row.published);
  }
  EXPECT_EQ(rows[1][8], "0");  // the data set is white FM
}

TEST(Tarnstat, FromZ3801LogToAPlot) {
  test::TempDir dir;
  dir.write("z3801.log", z3801Log(120) + "200702042204, +713391,\r\n");
  const Result r =
      tarnstat(dir, {(dir / "z3801.log").string(), "--plot", (dir / "sigma.png").string(),
                     "--phase-plot", (dir / "phase.svg").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("z3801.log: 601 phase samples"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tau0 12 s (time stamps)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("oadev"), std::string::npos);
  EXPECT_NE(r.err.find("1 record without a PPS reading, taken as gaps"), std::string::npos);
  const std::string png = dir.read("sigma.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const std::string svg = dir.read("phase.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
}

TEST(Tarnstat, JsonCarriesTheInputAndEveryRow) {
  test::TempDir dir;
  dir.write("x.txt", "0,1e-9\n10,2e-9\n20,nan\n30,2.5e-9\n40,4e-9\n50,3e-9\n60,5e-9\n");
  const Result r = tarnstat(dir, {"--format", "json", "--stat", "oadev", (dir / "x.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"tau0\": 10,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"missing\": 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"stat\": \"oadev\", \"af\": 1, \"tau\": 10,"), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');
}

TEST(Tarnstat, FaultsAndTheirExitStatuses) {
  test::TempDir dir;
  dir.write("bad.txt", "1\n2\nthree\n");
  dir.write("empty.txt", "");
  dir.write("short.txt", "1\n2\n3\n4\n5\n6\n");
  dir.write("backwards.log",
            "UTC,EFC,PPS\r\n200702042010, +713395,-4.1E-009\r\n"
            "200702042009, +713395,-4.1E-009\r\n");
  const std::string bad = (dir / "bad.txt").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{(dir / "none.txt").string()}, 66, "none.txt: cannot open: No such file or directory"},
      {{bad}, 65, "bad.txt:3: not a number: \"three\""},
      {{(dir / "empty.txt").string()}, 65, "empty.txt: no data"},
      {{(dir / "backwards.log").string()}, 65, "backwards.log:3: stamp 200702042009 is earlier"},
      {{dir.path().string()}, 74, "cannot read: Is a directory"},
      {{"--stat", "avar", bad}, 64, "unknown statistic \"avar\""},
      {{"--format", "xml", bad}, 64, "--format"},
      {{"--ci", "0", bad}, 64, "--ci"},
      {{"--af", "1", "--taus", "decade", bad}, 64, "excludes"},
      {{"--plot", (dir / "p.gif").string(), bad}, 64, "p.gif: a plot is written as .png or .svg"},
      {{"--db", "tarnd.db", bad}, 64, "excludes"},
      {{"--type", "frequency", (dir / "backwards.log").string()}, 65, "earlier"},
      {{"--plot", (dir / "missing" / "p.png").string(), (dir / "short.txt").string()},
       73,
       "p.png: cannot create: No such file or directory"},
      {{}, 64, "FILE or --db is required"},
  };
  for (const Case& c : cases) {
    const Result r = tarnstat(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(Tarnstat, TooFewPointsForAFactorIsSaidOnceAndTheRestGoesOn) {
  test::TempDir dir;
  dir.write("short.txt", "1\n2\n4\n3\n5\n6\n5\n7\n8\n7\n");
  const Result r =
      tarnstat(dir, {"--af", "1,2,4,100", "--format", "csv", (dir / "short.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tarnstat: af 4 omitted for mdev, tdev: too few points\n"
            "tarnstat: af 100 omitted for oadev, mdev, tdev: too few points\n");
  // Ten samples: OADEV reaches af 4, MDEV and TDEV af 3.
  EXPECT_EQ(csvRows(r.out).size(), 1u + 3u + 2u + 2u);
}

TEST(Tarnstat, HelpAndVersion) {
  test::TempDir dir;
  const Result help = tarnstat(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--tau0"), std::string::npos);
  EXPECT_NE(help.out.find("--plot"), std::string::npos);
  const Result version = tarnstat(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out,
            std::string("tarnstat ") + TARNWICK_VERSION + "\n" + std::string(kLicence));
}

TEST(Tarnstat, DriftAndOutlierRemovalAreReported) {
  test::TempDir dir;
  std::string text;
  for (int k = 0; k < 400; ++k) {
    const double y = 1e-12 * std::sin(0.7 * k) + 1e-15 * k + (k == 123 ? 1e-9 : 0.0);
    char line[40];
    std::snprintf(line, sizeof line, "%.17g\n", y);
    text += line;
  }
  dir.write("y.txt", text);
  const Result r = tarnstat(dir, {"--type", "frequency", "--remove-drift", "--remove-outliers", "5",
                                  (dir / "y.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("frequency drift removed:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("outliers removed: 1 beyond 5"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarn::stab
