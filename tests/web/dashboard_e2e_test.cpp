// The dashboard in a real browser: headless Chromium loads it from tarnd running against
// tarnsim, and the rendered page must show the receiver's readings, drawn charts, the sky and
// the events and the phase's stability, with no script error and nothing refused by the page's
// security policy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/web/web_run.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;

struct Page {
  std::string dom;
  std::string log;
};

// Loads url with Chromium's virtual time, so that the page's polls run as fast as they can
// without waiting the seconds between them. screenshot: a PNG of the page as well.
Page load(const std::string& chromium, const std::filesystem::path& dir, const std::string& url,
          const std::string& screenshot = "") {
  static int run = 0;
  const std::filesystem::path profile = dir / ("profile-" + std::to_string(++run));
  std::filesystem::create_directories(profile);
  std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --user-data-dir=" +
      test::quoted(profile.string()) +
      " --enable-logging=stderr --v=0 --hide-scrollbars --window-size=1100,1500"
      " --virtual-time-budget=8000";
  // Chromium refuses to run as root with its sandbox; as anybody else it keeps it.
  if (::geteuid() == 0) flags += " --no-sandbox";
  const std::string what =
      screenshot.empty() ? " --dump-dom" : " --screenshot=" + test::quoted(screenshot);
  test::GroupRun browser(dir, test::quoted(chromium) + flags + what + " " + test::quoted(url) +
                                  " > page.html 2> chromium.log");
  const auto status = browser.process().waitForExit(90s);
  Page page;
  std::ifstream dom(dir / "page.html");
  page.dom.assign(std::istreambuf_iterator<char>(dom), {});
  std::ifstream log(dir / "chromium.log");
  page.log.assign(std::istreambuf_iterator<char>(log), {});
  if (status != 0)
    page.log += "\n(chromium ended with " +
                (status ? std::to_string(*status) : std::string("no exit in time")) + ")";
  return page;
}

// The text of the element with this id (its first text run).
std::string textOf(const std::string& dom, const std::string& id) {
  const std::regex element("id=\"" + id + "\"[^>]*>([^<]*)<");
  std::smatch m;
  return std::regex_search(dom, m, element) ? m[1].str() : std::string("(no #" + id + ")");
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// No script error, failed load or refused inline code: none counted by the page's own error
// watch, and no console message from the page in Chromium's log.
void expectNoScriptError(const Page& page) {
  EXPECT_NE(page.dom.find("data-script-errors=\"0\""), std::string::npos)
      << textOf(page.dom, "script-errors");
  EXPECT_NE(page.dom.find("<pre id=\"script-errors\" hidden"), std::string::npos);
  std::istringstream lines(page.log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
}

#define REQUIRE_CHROMIUM()                                    \
  const std::string chromium = test::findProgram("chromium"); \
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)"

TEST(WebDashboard, ShowsTheReceiversReadoutsChartsSkyAndEventsWithoutAScriptError) {
  REQUIRE_CHROMIUM();
  test::WebRun web({"--time-scale", "60"}, {"--name", "rack-a"});
  const auto db = web.dir() / "t.sqlite";
  // Five rounds stored before the page loads, so that at least three fall in each chart however
  // the server groups them into points.
  ASSERT_GE(test::waitForValue(db, "SELECT count(*) FROM samples WHERE tint IS NOT NULL", 5, 20s),
            5);
  const Page page = load(chromium, web.dir().path(), "http://" + web.address() + "/");
  ASSERT_FALSE(page.dom.empty()) << page.log;
  expectNoScriptError(page);

  EXPECT_EQ(textOf(page.dom, "receiver"), "rack-a");
  // tarnview's readouts, each a value tarnsim gave and tarnd stored.
  const std::string efc = textOf(page.dom, "efc");
  ASSERT_TRUE(std::regex_match(efc, std::regex("\\+[0-9]{6,7}"))) << efc;
  EXPECT_GE(test::queryValue(db, "SELECT count(*) FROM samples WHERE efc = " + efc.substr(1)), 1);
  const std::string pps = textOf(page.dom, "pps");
  ASSERT_TRUE(std::regex_match(pps, std::regex("[+-][0-9]+\\.[0-9]"))) << pps;
  EXPECT_GE(test::queryValue(db, "SELECT count(*) FROM samples WHERE round(tint * 1e10) = " +
                                     std::to_string(std::lround(std::stod(pps) * 10))),
            1)
      << pps;
  const std::string sats = textOf(page.dom, "sats");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sats, m, std::regex("([0-9]+)/([0-9]+)"))) << sats;
  EXPECT_GE(test::queryValue(db, "SELECT count(*) FROM samples WHERE tracked = " + m[1].str()), 1);
  EXPECT_GE(test::queryValue(db, "SELECT count(*) FROM samples WHERE visible = " + m[2].str()), 1);
  EXPECT_EQ(textOf(page.dom, "hold"), "LOCK");
  const std::string state = textOf(page.dom, "state");
  EXPECT_TRUE(state == "locked" || state == "stabilizing" || state == "power-up") << state;
  EXPECT_TRUE(std::regex_search(textOf(page.dom, "since"), std::regex("^for [0-9]+ (s|min)")));

  // Each chart drawn by dygraphs, on its canvas, with the stored rounds in it.
  for (const char* chart : {"chart-tint", "chart-efc", "chart-sats"}) {
    std::smatch drawn;
    ASSERT_TRUE(std::regex_search(
        page.dom, drawn,
        std::regex(std::string("id=\"") + chart + "\"[^>]*data-drawn-points=\"([0-9]+)\"")))
        << chart;
    EXPECT_GE(std::stoi(drawn[1].str()), 3) << chart;
  }
  // The stability of the stored phase: sigma(tau) drawn by dygraphs on the canvases in its own
  // panel, one point an averaging factor of /api/stability, with the statistic named.
  const std::size_t panelAt = page.dom.find("id=\"chart-stability\"");
  ASSERT_NE(panelAt, std::string::npos);
  const std::string panel =
      page.dom.substr(panelAt, page.dom.find("</section>", panelAt) - panelAt);
  const std::string panelTag = panel.substr(0, panel.find('>'));
  std::smatch stability;
  ASSERT_TRUE(std::regex_search(panelTag, stability, std::regex("data-drawn-points=\"([0-9]+)\"")))
      << textOf(page.dom, "stability-note");
  EXPECT_GE(std::stoi(stability[1].str()), 1);
  EXPECT_GE(count(panel, "<canvas"), 2);
  EXPECT_EQ(textOf(page.dom, "stability-kind"), "overlapping Allan deviation (oadev)");
  EXPECT_TRUE(std::regex_search(textOf(page.dom, "stability-note"),
                                std::regex("^[0-9]+ samples, [0-9]+ missing, τ0 [0-9.]+ s")))
      << textOf(page.dom, "stability-note");
  EXPECT_GE(count(page.dom, "<canvas"), 8);
  // The sky: every satellite of the status screen that has a position, the tracked ones filled.
  // The screen is read once in ten minutes, so the page and this query see the same one.
  const std::string latest =
      "FROM satellites WHERE screen_id = (SELECT max(id) FROM status_screens) AND "
      "elevation IS NOT NULL AND azimuth IS NOT NULL";
  EXPECT_EQ(count(page.dom, "data-prn="), test::queryValue(db, "SELECT count(*) " + latest));
  EXPECT_GE(count(page.dom, "data-prn="), 4);
  EXPECT_EQ(count(page.dom, "class=\"sat tracked\""),
            test::queryValue(db, "SELECT count(*) " + latest + " AND tracked = 1"));
  EXPECT_NE(page.dom.find("<td class=\"kind\">link up</td>"), std::string::npos);
  EXPECT_GE(std::stoi(page.dom.substr(page.dom.find("data-updated=\"") + 14)), 1);

  // The README's picture, by the same browser, when asked for.
  if (const char* out = std::getenv("TARNWICK_DASHBOARD_PICTURE")) {
    const Page shot = load(chromium, web.dir().path(), "http://" + web.address() + "/", out);
    EXPECT_TRUE(std::filesystem::exists(out)) << shot.log;
  }
}

TEST(WebDashboard, AHoldoverInTheReceiverShowsOnThePage) {
  REQUIRE_CHROMIUM();
  // Holdover from the fifth real second, for longer than the test.
  test::WebRun web({"--time-scale", "360", "--holdover-at", "1800", "--holdover-for", "36000"});
  ASSERT_TRUE(web.waitForNow("\"state\":\"holdover\"", 30s)) << web.get("/api/now")->body;
  const Page page = load(chromium, web.dir().path(), "http://" + web.address() + "/");
  ASSERT_FALSE(page.dom.empty()) << page.log;
  expectNoScriptError(page);
  EXPECT_EQ(textOf(page.dom, "hold"), "Holdover!");
  EXPECT_EQ(textOf(page.dom, "state"), "holdover");
  EXPECT_NE(page.dom.find("class=\"state holdover\""), std::string::npos);
  EXPECT_NE(page.dom.find("<td class=\"kind\">holdover entered</td>"), std::string::npos);
}

TEST(WebDashboard, AReceiverThatIsNotThereShowsLinkDown) {
  REQUIRE_CHROMIUM();
  test::TempDir dir;
  test::ProgramRun tarnd(
      TARND_PATH,
      test::commandIn(dir.path(), {"--port", (dir / "COM1").string(), "--db",
                                   (dir / "t.sqlite").string(), "--listen", "127.0.0.1:0"}));
  ASSERT_TRUE(tarnd.waitForOutput("/\n", 5s)) << tarnd.output();
  const std::string out = tarnd.output();
  const std::size_t at = out.find("serving http://") + 15;
  const Page page =
      load(chromium, dir.path(), "http://" + out.substr(at, out.find('/', at) - at) + "/");
  expectNoScriptError(page);
  EXPECT_EQ(textOf(page.dom, "state"), "link down");
  EXPECT_EQ(textOf(page.dom, "efc"), "—");  // never given: no value, not a 0
  EXPECT_NE(textOf(page.dom, "since").find("device unavailable"), std::string::npos)
      << textOf(page.dom, "since");
}

}  // namespace
}  // namespace tarn
