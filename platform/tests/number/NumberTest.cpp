// Numbers as text with a decimal point, under the "C" locale and under a
// locale that writes a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "CommaLocale.h"
#include "plat/number.h"

namespace {

struct ReadCase {
  const char* text;
  bool number;
  double value;
  std::size_t used;
};

// What the readers of instrument replies, files and texts take and refuse.
const ReadCase kReads[] = {
    {"12.5", true, 12.5, 4},
    {"12.5abc", true, 12.5, 4},
    {"  61.96", true, 61.96, 7},
    {"\t\r\n 7", true, 7.0, 5},
    {"+3.25,", true, 3.25, 5},
    {"-0.001", true, -0.001, 6},
    {"069.660", true, 69.66, 7},
    {".5", true, 0.5, 2},
    {"5.", true, 5.0, 2},
    {"1e2", true, 100.0, 3},
    {" -3E-2x", true, -0.03, 6},
    {"2e", true, 2.0, 1},
    {"2e+", true, 2.0, 1},
    {"9600w", true, 9600.0, 4},
    {"0x1A", true, 0.0, 1},
    {"1e-400", true, 0.0, 6},
    {"1,5", true, 1.0, 1},
    {"", false, 0, 0},
    {"   ", false, 0, 0},
    {".", false, 0, 0},
    {"-", false, 0, 0},
    {"+.e5", false, 0, 0},
    {"abc", false, 0, 0},
    {"nan", false, 0, 0},
    {"NAN(1)", false, 0, 0},
    {"inf", false, 0, 0},
    {"-Infinity", false, 0, 0},
    {"1e999", false, 0, 0},
    {"-1e400", false, 0, 0},
};

void CheckReads(const char* where) {
  for (const ReadCase& c : kReads) {
    std::size_t used = 99;
    const std::optional<double> v = plat::ReadDecimal(c.text, &used);
    EXPECT_EQ(v.has_value(), c.number) << where << " \"" << c.text << '"';
    EXPECT_EQ(used, c.used) << where << " \"" << c.text << '"';
    if (v && c.number) {
      EXPECT_DOUBLE_EQ(*v, c.value) << where << " \"" << c.text << '"';
    }
  }
}

// Formats as the protocols and files write them, and the values that test
// their corners (rounding, sign, padding, width overflow, exponents).
struct FormatCase {
  const char* format;
  double value;
  const char* expected;
};
const FormatCase kFormats[] = {
    {"%6.2f", 61.956, " 61.96"},  {"%6.2f", -0.5, " -0.50"},   {"%07.3f,", 69.66, "069.660,"},
    {"%07.3f,", -1.5, "-01.500,"}, {"%9.4f", 0.61956, "   0.6196"}, {"%3.2f", 123.456, "123.46"},
    {"%3.3f", 80.0, "80.000"},    {"%.4f", 1.0, "1.0000"},     {"%10.2f", 1e7, "10000000.00"},
    {"%.15g", 0.1, "0.1"},        {"%.17g", 0.1, "0.10000000000000001"}, {"%g", 1e-5, "1e-05"},
    {"%e", 12345.678, "1.234568e+04"}, {"%+.1f", 2.25, "+2.2"},  {"%.0f", 2.5, "2"},
};

void CheckFormats(const char* where) {
  for (const FormatCase& c : kFormats) {
    char buf[64];
    const int n = plat::FormatDecimal(buf, sizeof buf, c.format, c.value);
    EXPECT_STREQ(buf, c.expected) << where << ' ' << c.format;
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size())) << where << ' ' << c.format;
    EXPECT_EQ(plat::DecimalText(c.format, c.value), c.expected) << where << ' ' << c.format;
  }
  // Several numbers in one message, as a command to an instrument is built.
  EXPECT_EQ(plat::DecimalText("CPS,%d,%d,%.2f,%.2f,%d\r", 1, 0, 1.0, 2.5, 7), "CPS,1,0,1.00,2.50,7\r") << where;
  // Cut to the buffer as snprintf cuts, with the full length returned.
  char small[5];
  EXPECT_EQ(plat::FormatDecimal(small, sizeof small, "%.3f", 12.25), 6) << where;
  EXPECT_STREQ(small, "12.2") << where;
  // A long text is written whole.
  EXPECT_EQ(plat::DecimalText("%.0f", 1e200).size(), 200u) << where;
}

TEST(Number, ReadsAndFormatsUnderTheCLocale) {
  CheckReads("C");
  CheckFormats("C");
  // The formats write what snprintf writes under the "C" locale.
  for (const FormatCase& c : kFormats) {
    char buf[64];
    std::snprintf(buf, sizeof buf, c.format, c.value);
    EXPECT_EQ(plat::DecimalText(c.format, c.value), buf) << c.format;
  }
}

TEST(Number, WholeTexts) {
  const struct {
    const char* text;
    bool number;
    double value;
  } cases[] = {
      {"80.000", true, 80.0}, {" 1.5 ", true, 1.5}, {"+2", true, 2.0}, {"1.5x", false, 0},
      {"", false, 0},         {"1 2", false, 0},    {"nan", false, 0}, {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<double> v = plat::ReadWholeDecimal(c.text);
    EXPECT_EQ(v.has_value(), c.number) << '"' << c.text << '"';
    if (v && c.number) {
      EXPECT_DOUBLE_EQ(*v, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(Number, TheSameUnderACommaLocale) {
  std::string why;
  if (!hubrix::test::UseCommaLocale(&why)) GTEST_SKIP() << "no comma locale here: " << why;
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the C library now writes a comma
  CheckReads("comma locale");
  CheckFormats("comma locale");
  // The process locale is left as the host set it.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
