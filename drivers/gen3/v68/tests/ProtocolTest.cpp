// The 6.8 status decoding, measurement parser and canned replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "V68Protocol.h"
#include "exports/InstrumentDescriptorEx.h"

// Empty driver hooks: decoding and parsing are tested without a driver's settings.
void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using namespace hubrix::v68;

TEST(DecodeStatus, Table) {
  struct Case {
    const char* raw;
    const char* code;
    int specular, uv, calibrated;
  };
  // Each row gives the code and the three stComm fields that one decoding sets. In
  // "0001133000000000" position 0 gives 'X', mode '0' 'R', specular '1' 'E', UV '1' 'O', and the
  // digit '3' gives 'V' as lens but 'S' as aperture, since the two use different letter orders.
  const Case cases[] = {
      {"1101000000000000", "DREILL", 1, 0, 1},
      {"1100000000000000", "CRIILL", 0, 0, 1},
      {"9900000000000000", "XRIILL", 0, 0, 0},
      {"1000000000000000", "XRIILL", 0, 0, 0},  // white only
      {"1110000000000000", "BTIILL", 0, 0, 1},  // transmission
      {"1122200000000000", "BHEPLL", 1, 2, 1},  // haze, specular '2' reads excluded
      {"0001133000000000", "XREOVS", 1, 1, 0},
      {"0000221000000000", "XRIPSV", 0, 2, 0},
      {"0030990000000000", "XXIPEL", 0, 2, 0},
      {"11", "BXEPEE", 1, 2, 1},  // a short text reads as unknown digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // Cleared for every row, so a letter left from the row before cannot make a comparison pass.
    char code[7] = {};
    DecodeStatus(c.raw, code);
    EXPECT_STREQ(code, c.code);
    EXPECT_EQ(stComm.nSpecularComponent, c.specular);
    EXPECT_EQ(stComm.nUVPosition, c.uv);
    EXPECT_EQ(stComm.bCalibrated, c.calibrated);
  }
}

TEST(ParseMeasurement, ReadsTheFieldsAndFloorsThem) {
  std::string reply = CannedMeasurement(0);
  // Value 0 at 18, value 6 after the first line end, value 39 last.
  reply.replace(18, 6, "  0.00");
  // Value 1 is at 18 + 7 = 25, value 6 at 18 + 43 = 61 and value 39 at 303 - 6 = 297. Both 0.00
  // and -3.10 end at the floor of 0.001 x 0.01.
  reply.replace(25, 6, " -3.10");
  reply.replace(61, 6, " 42.25");
  reply.replace(297, 6, "100.00");
  double data[40] = {};
  ASSERT_EQ(ParseMeasurement(reply, data), 0);
  EXPECT_DOUBLE_EQ(data[0], 0.00001);
  EXPECT_DOUBLE_EQ(data[1], 0.00001);
  EXPECT_DOUBLE_EQ(data[6], 0.4225);
  EXPECT_DOUBLE_EQ(data[39], 1.0);
}

TEST(ParseMeasurement, AShortReplyReadsNothing) {
  const std::string full = CannedMeasurement(3);
  // The lengths are the status line alone, a cut within the values, and 302, one character short
  // of the last value's end.
  for (std::size_t length : {std::size_t{18}, std::size_t{100}, kMeasurementFieldsEnd - 1}) {
    SCOPED_TRACE(length);
    double data[40];
    // The marker 7.0 cannot come from these replies, whose values stay near 1 or below, so forty
    // of them afterwards prove that nothing was stored.
    std::fill(std::begin(data), std::end(data), 7.0);
    EXPECT_EQ(ParseMeasurement(full.substr(0, length), data), 111);
    EXPECT_EQ(std::count(std::begin(data), std::end(data), 7.0), 40);
  }
  EXPECT_EQ(ParseMeasurement(full, nullptr), 111);
  double data[40] = {};
  // The values without their check line are not a whole reply.
  EXPECT_EQ(ParseMeasurement(full.substr(0, kMeasurementFieldsEnd), data), 111);
  // With the check character, its line end taken by the transaction or not.
  EXPECT_EQ(ParseMeasurement(full.substr(0, full.size() - 2), data), 0);
  EXPECT_EQ(ParseMeasurement(full, data), 0);
}

// Forty fields in their places but not the instrument's shape: 111,
// nothing stored.
TEST(ParseMeasurement, AReplyNotOfItsShapeReadsNothing) {
  // Every case overwrites as many characters as it inserts, so the reply keeps its length and only
  // the named spot is wrong. Offset 24 is the comma after value 0, 59 the line end after value 5,
  // and 303 the line end in front of the check character.
  const std::string full = CannedMeasurement(2);
  struct Case {
    const char* name;
    std::size_t at;
    const char* text;
  } cases[] = {
      {"a value with three decimals", 18, " 4.500"},
      {"a value with one decimal", 61, "  42.5"},
      {"a sign before the value", 18, " +4.50"},
      {"text after the value", 18, " 4.50x"},
      {"a semicolon between values", 24, ";"},
      {"a comma for a line end", 59, ",,"},
      {"the status line run on", 16, ",,"},
      {"a letter among the status digits", 3, "X"},
      {"the check glued to the last value", 303, "Z\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = full;
    reply.replace(c.at, std::strlen(c.text), c.text);
    ASSERT_EQ(reply.size(), full.size());
    double data[40];
    std::fill(std::begin(data), std::end(data), 7.0);
    EXPECT_EQ(ParseMeasurement(reply, data), 111);
    EXPECT_EQ(std::count(std::begin(data), std::end(data), 7.0), 40);
  }
  double data[40];
  std::fill(std::begin(data), std::end(data), 7.0);
  // The tail is then 6 characters, neither of the two accepted lengths.
  EXPECT_EQ(ParseMeasurement(full + "X", data), 111);  // more after the check line
  EXPECT_EQ(ParseMeasurement(full, data), 0);
}

// A field that is not a finite number is a bad reply: 111, nothing stored.
TEST(ParseMeasurement, AFieldThatIsNotANumberIsABadReply) {
  const std::string full = CannedMeasurement(1);
  for (const char* field : {"   nan", "   inf", "  -inf", "1e9999", "  abcd", "      ", "  ,.,."}) {
    SCOPED_TRACE(field);
    // The first value, the first of the second line and the last one. The last matters most: 39
    // good values have been read by then, and still none may reach `data`.
    for (std::size_t at : {std::size_t{18}, std::size_t{61}, std::size_t{297}}) {
      std::string reply = full;
      reply.replace(at, 6, field);
      double data[40];
      std::fill(std::begin(data), std::end(data), 7.0);
      EXPECT_EQ(ParseMeasurement(reply, data), 111) << at;
      EXPECT_EQ(std::count(std::begin(data), std::end(data), 7.0), 40) << at;
    }
  }
  // Blanks before the number, as the instrument right-aligns it.
  std::string reply = full;
  reply.replace(18, 6, "  4.50");
  double data[40] = {};
  ASSERT_EQ(ParseMeasurement(reply, data), 0);
  EXPECT_DOUBLE_EQ(data[0], 0.045);
}

TEST(CannedMeasurement, ElevenRepliesInTheInstrumentLayout) {
  for (int i = 0; i < kCannedMeasurements; ++i) {
    SCOPED_TRACE(i);
    const std::string& reply = CannedMeasurement(i);
    // 18 for the status line, 258 for six full lines, 29 for the short one with its line end and 3
    // for the check line make 308.
    ASSERT_EQ(reply.size(), 308u);
    EXPECT_EQ(reply.substr(0, 18), "1100000000000100\r\n");
    int lines = 0;
    for (std::size_t p = 0; (p = reply.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    // The status line, seven lines of values and the check line.
    EXPECT_EQ(lines, 9);
    if (i > 0) {
      EXPECT_NE(reply, CannedMeasurement(i - 1));
    }
  }
  // Index 11 wraps round to the first reply, so a counter that keeps growing cycles through the
  // set.
  EXPECT_EQ(CannedMeasurement(11), CannedMeasurement(0));
}

}  // namespace
