// The Halset module's pure parts: the wake-up frame's check byte and the
// measurement text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "plat/number.h"

#include "HalsetModule.h"
#include "exports/DriverCodes.h"

namespace {

TEST(HalsetCheckByte, Frames) {
  struct Case {
    std::vector<unsigned char> bytes;
    int check;
  } cases[] = {
      {{0x01, 0xAA, 0x01, 0x70}, 0xD8},
      {{0x02, 0x06}, 0x00},  // only skipped bytes
      {{}, 0x00},
      {{0x06, 0x80, 0x01}, 0x00},  // 0x80 rotates to 0x01; a later 0x01 is not skipped
      {{0x41}, 0x41},
  };
  for (const Case& c : cases)
    EXPECT_EQ(halset::RotateXorCheck(c.bytes.data(), static_cast<int>(c.bytes.size())), c.check);
}

// A measurement text: a header and one line per value, joined by `end`.
std::string Text(const std::vector<std::string>& values, const std::string& end = "\r\n") {
  std::string t = "HEADER" + end;
  for (const std::string& v : values) t += v + end;
  return t;
}

std::vector<std::string> Values(int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) {
    char line[32];
    plat::FormatDecimal(line, sizeof line, "%3dnm S %6.3f", 400 + 10 * i, 10.0 + i);
    v.push_back(line);
  }
  return v;
}

TEST(HalsetSpectrum, LinesAndValues) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"CR LF", Text(Values(31))},
      {"CR", Text(Values(31), "\r")},
      {"LF", Text(Values(31), "\n")},
      {"empty parts are no lines", Text(Values(31), "\r\n\r\n")},
      {"trailing lines are ignored", Text([] {
         auto v = Values(31);
         v.push_back("AVG S 99.000");
         v.push_back("not a value at all");
         return v;
       }())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double data[40] = {};
    ASSERT_EQ(halset::ParseSpectrum(data, c.text), 0);
    for (int k = 0; k < 31; ++k) EXPECT_NEAR(data[4 + k], (10.0 + k) * 0.01, 1e-12);
    for (int i : {0, 1, 2, 3, 35, 36, 37, 38, 39}) EXPECT_GT(data[i], 0.0);
  }
}

TEST(HalsetSpectrum, NumberAfterTheFirstSAndTheFloor) {
  auto v = Values(31);
  v[0] = "12.5";               // no 'S': the whole line
  v[1] = "410nm S0.0005";      // below the floor
  v[2] = "420nm S -4";         // negative
  double data[40] = {};
  ASSERT_EQ(halset::ParseSpectrum(data, Text(v)), 0);
  EXPECT_NEAR(data[4], 0.125, 1e-12);
  EXPECT_NEAR(data[5], 0.00001, 1e-15);
  EXPECT_NEAR(data[6], 0.00001, 1e-15);
}

TEST(HalsetSpectrum, BadTextsLeaveTheDataAlone) {
  auto notNumber = Values(31);
  notNumber[7] = "470nm S 4x";
  auto sTwice = Values(31);
  sTwice[3] = "430nm SS 3";
  // Thirty-one values, one of them on a line labelled for another
  // wavelength (a line lost, the 700 nm line after it).
  auto shifted = Values(32);
  shifted.erase(shifted.begin() + 5);
  auto otherLabel = Values(31);
  otherLabel[2] = "42O nm S 12.000";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"header only", "HEADER\r\n"},
      {"30 values", Text(Values(30))},
      {"not a number", Text(notNumber)},
      {"number after the first S only", Text(sTwice)},
      {"a line for another wavelength", Text(shifted)},
      {"a label that names no wavelength", Text(otherLabel)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double data[40];
    std::fill(std::begin(data), std::end(data), -7.0);
    EXPECT_EQ(halset::ParseSpectrum(data, c.text), RESULT_MEASUREMENT_HALTED);
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double x) { return x == -7.0; }));
  }
  EXPECT_EQ(halset::ParseSpectrum(nullptr, Text(Values(31))), 0);
}

}  // namespace
