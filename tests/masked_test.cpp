#include <gtest/gtest.h>

#include "common/display.h"
#include "common/masked.h"

namespace tarn {
namespace {

struct MaskCase {
  const char* mask;
  double value;
  const char* text;
};

TEST(FormatMasked, WritesEveryExampleOfTheMasks) {
  const MaskCase cases[] = {
      {"+########", 12345, "   +12345"},
      {"+########", -12345, "   -12345"},
      {"+########", 0, "       +0"},
      {"+########", 2.5, "       +3"},
      {"+########", 123456789, "%+123456789"},
      {"+########", 1234567890123, "%+12345679D+05"},
      {"+####.#", 12.345, "  +12.3"},
      {"+####.#", 0.25, "   +0.3"},
      {"+####.#", -0.04, "   -0.0"},
      {"+####.#", 0, "   +0.0"},
      {"+####.#", 9999.94, "+9999.9"},
      {"+####.#", -12345.6, "%-12345.6"},
      {"##", 7, " 7"},
      {"##", 7.5, " 8"},
      {"##", -3, "-3"},
      {"##", 123, "%123"},
      {"#", 4, "4"},
      // Beyond the examples: carries, rounding on the 16-digit expansion, the exponent form.
      {"+####.#", 9999.96, "%+10000.0"},
      {"+####.#", -2.58, "   -2.6"},
      {"+####.#", 0.05, "   +0.1"},
      {"+####.#", 1.005, "   +1.0"},  // 1.00499999999999989... to 16 digits is 1.005000000000000
      {"##", 0.4, " 0"},
      {"##", -0.4, "-0"},
      {"+########", 713392, "  +713392"},
      {"+########", 99999999.5, "%+100000000"},
      {"+########", 9999999999999.9, "%+10000000D+06"},
      {"+####.#", 1e12, "%+1000.0D+09"},
      {"##", 1e7, "% 1D+07"},
      {"+########", 1e300, "%+10000000D+293"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(formatMasked(c.mask, c.value), c.text) << c.mask << " " << c.value;
  }
}

TEST(FormatMasked, SinglePrecisionWritesItsExponentWithE) {
  EXPECT_EQ(formatMasked("##", 7.5F), " 8");
  EXPECT_EQ(formatMasked("+########", 1.5e12F), "%+15000000E+05");
}

TEST(WriteMasked, ContinuesOnTheNextRowWithoutTheFitRule) {
  Display display;
  display.moveCursor(3, 76);
  writeMasked(display, "+########", 12345.0, true);
  EXPECT_EQ(display.toString().substr(2 * 81 + 75, 5), "   +1");
  EXPECT_EQ(display.toString().substr(3 * 81, 4), "2345");
  EXPECT_EQ(display.cursorRow(), 5);
  EXPECT_EQ(display.cursorColumn(), 1);
}

}  // namespace
}  // namespace tarn
