// The shared text helpers: copying out into a caller's buffer and reading a
// leading decimal number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text/DecimalField.h"
#include "text/TextHelpers.h"

namespace {

// Checks the text helpers against tables of inputs and expected results, one row per edge case.
// Each loop uses EXPECT, so a failing row is reported with its text or size and the remaining rows
// still run. The copying tests also watch the bytes around the result, while the number tests look
// at return values alone. The same inputs turn up in the LeadingDecimal and RefusedDecimal tables
// on purpose to be read together: "1e999" gives 0 in one and is refused in the other, whereas "#"
// gives 0 and is not refused.
TEST(CopyBoundedText, CutsToTheBufferAndNeverWritesBeyondIt) {
  struct Case {
    const char* text;
    std::size_t size;
    const char* copied;
  };
  const Case cases[] = {
      {"DREILL", 8, "DREILL"}, {"1234567", 8, "1234567"}, {"12345678", 8, "1234567"},
      {"", 4, ""},             {nullptr, 4, ""},          {"abc", 1, ""},
  };
  for (const Case& c : cases) {
    // Every size in the table must stay within these 16 bytes, since the helper trusts the size it
    // is given.
    char buffer[16];
    // The '#' filling makes a stray write visible: for size 8, bytes 8 to 15 must still hold it
    // afterwards.
    std::memset(buffer, '#', sizeof buffer);
    CopyBoundedText(buffer, c.size, c.text);
    EXPECT_STREQ(buffer, c.copied) << c.size;
    for (std::size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << c.size << " " << i;
  }
  char untouched[2] = {'#', '#'};
  CopyBoundedText(untouched, 0, "x");
  EXPECT_EQ(untouched[0], '#');
  CopyBoundedText(nullptr, 8, "x");  // nothing to write to
}

// Source and target share bytes 2 to 9, so a plain forward or backward copy is not guaranteed to
// work; the eight digits left and a new NUL must land at the front.
TEST(CopyBoundedText, OverlappingTextMovesSafely) {
  char buffer[16] = "0123456789";
  CopyBoundedText(buffer, sizeof buffer, buffer + 2);
  EXPECT_STREQ(buffer, "23456789");
}

TEST(LeadingDecimal, Table) {
  struct Case {
    const char* text;
    double value;
  };
  // Reading stops at the first character that cannot continue the number: "1e" is 1 because an
  // exponent needs digits, "0x1A" is the 0 before the x, and "3,4" is 3 because a comma is no
  // decimal point.
  const Case cases[] = {
      {"12.5abc", 12.5},   {"  0.00", 0.0},      {" 87.91", 87.91},    {"-1868.322xyz", -1868.322},
      {"+4", 4.0},         {".5", 0.5},          {"5.", 5.0},          {"9600w", 9600.0},
      {"1e2", 100.0},      {"1e", 1.0},          {"2E-1x", 0.2},       {"", 0.0},
      {"none", 0.0},       {"-", 0.0},           {".", 0.0},           {"#", 0.0},
      {"0x1A", 0.0},       {"inf", 0.0},         {"nan", 0.0},         {"1e999", 0.0},
      {"-1e999", 0.0},     {"\t3,4", 3.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingDecimal(c.text), c.value) << '"' << c.text << '"';
  // A text without a terminator of its own: only the view is read.
  const std::string_view cut("12345", 2);
  EXPECT_DOUBLE_EQ(LeadingDecimal(cut), 12.0);
}

// What a value from an instrument must not be: refused as a bad reply.
TEST(RefusedDecimal, Table) {
  struct Case {
    const char* text;
    bool refused;
  };
  // Only numbers too large are refused: "1e-400" is too small for a double yet passes. "n" and
  // "in" are shorter than the words looked for, and "0x1A" passes because its leading 0 can be
  // read.
  const Case cases[] = {
      {"nan", true},      {"   nan", true},   {"NaN", true},     {"-nan", true},    {"inf", true},
      {"  -inf", true},   {"+Infinity", true}, {"1e999", true},  {" -1e400,", true}, {"1e-400", false},
      {" 61.96", false},  {"12.5abc", false}, {"", false},       {"abc", false},    {"  .6966", false},
      {"#", false},       {"-", false},       {"0x1A", false},   {"n", false},      {"in", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusedDecimal(c.text), c.refused) << '"' << c.text << '"';
}

TEST(IsFixedPointField, Table) {
  struct Case {
    const char* text;
    std::size_t decimals;
    bool taken;
  };
  // The count of decimals is exact, so "069.66" and "069.6600" both fail for 3. With 0 decimals
  // the point is still required: "69." is taken and "69" is not. A plus sign, a blank or a missing
  // digit before the point also rules a field out.
  const Case cases[] = {
      {"069.660", 3, true},  {"-00.500", 3, true},  {"2039.00", 2, true},  {"0.00", 2, true},
      {"069.66", 3, false},  {"069.6600", 3, false}, {".660", 3, false},   {"-.660", 3, false},
      {" 69.660", 3, false}, {"69.660 ", 3, false}, {"+69.660", 3, false}, {"69,660", 3, false},
      {"6e1.660", 3, false}, {"69.66x", 3, false},  {"69.", 0, true},      {"", 2, false},
      {"-", 2, false},       {"69", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFixedPointField(c.text, c.decimals), c.taken) << '"' << c.text << '"';
}

}  // namespace
