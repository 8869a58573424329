// The Tamberly module's pure parts: request frames, the status decoder and
// the measurement record's values in both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "TamberlyInstrument.h"
#include "TamberlyModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"

// Stands outside the unnamed namespace and so has external linkage; the decode test calls it to
// put the descriptor in a known state before its first case.
void SetDriverDefaults() { tamberly::SetTamberlyDefaults(); }

namespace {

using tamberly::ModeRecord;

// A frame is the byte 01, three length digits, the character 1, the payload and a four-digit
// hexadecimal sum of the bytes before it. For H: 01 + 30 + 30 + 31 + 31 + 48 = 10B, hence 010B. An
// empty payload still gets a full frame, with the sum 00C2.
TEST(TamberlyFrame, LengthDigitsAndChecksum) {
  const struct {
    std::string payload, frame;
  } cases[] = {
      {"H", std::string("\x01") + "0011H010B"},
      {"D0005", std::string("\x01") + "0051D000501D0"},
      {"", std::string("\x01") + "0001" + "00C2"},
      {"FFFFF0FFFFFFFFFFFF", hubrix::sim::TamberlyInstrument::Frame("FFFFF0FFFFFFFFFFFF")},
  };
  for (const auto& c : cases) EXPECT_EQ(tamberly::FrameCommand(c.payload), c.frame) << c.payload;
}

// A device record reply with UV character `uv` and plate `plate`.
std::string Device(char uv, const std::string& plate) {
  // Replies share the request's frame, so FrameCommand can build them too.
  return tamberly::FrameCommand(std::string("3") + uv + "2011" + plate);
}

// The rows share one descriptor and depend on their order: the last expects aperture 3, which the
// 007D row before it left behind.
TEST(TamberlyDecode, LettersAndDescriptorFields) {
  const struct {
    std::string flags, lens, plate;
    char uv;
    const char* status;
    int aperture, vsav, uvPosition, calibrated;
  } cases[] = {
      {"111", "06D6", "06D6", '4', "DREIXX", -1, 0, 0, 1},
      {"110", "03E8", "03E8", '0', "XREOLL", 0, 0, 1, 0},
      {"111", "01F4", "01F4", '4', "DREIMM", 1, 0, 0, 1},
      {"111", "00FA", "00FA", '4', "DREISS", 2, 0, 0, 1},
      {"111", "007D", "007D", '4', "DREIVV", 3, 1, 0, 1},
      {"111", "1234", "0000", '4', "DREI0O", 3, 0, 0, 1},  // aperture unchanged by an unknown plate
  };
  SetDriverDefaults();
  for (const auto& c : cases) {
    ModeRecord mode;
    mode.flags = c.flags;
    mode.lens = c.lens;
    std::strcpy(g_szInstrumentStatus, "XREILL");
    // Cleared for each row, so the 1 checked below must come from this call.
    stComm.nSpecularComponent = 0;
    tamberly::DecodeStatus(mode, Device(c.uv, c.plate));
    EXPECT_STREQ(g_szInstrumentStatus, c.status) << c.plate;
    EXPECT_EQ(stComm.nApertureSize, c.aperture) << c.plate;
    EXPECT_EQ(stComm.nVSAVMode, c.vsav) << c.plate;
    EXPECT_EQ(stComm.nUVPosition, c.uvPosition) << c.plate;
    EXPECT_EQ(stComm.bCalibrated, c.calibrated) << c.plate;
    EXPECT_EQ(stComm.nSpecularComponent, 1);
  }
}

std::string Single(float v) { return hubrix::sim::TamberlyInstrument::HexSingle(v); }

// Takes the first value as text, so a malformed one can be put in. The others are 11, 12 and so
// on; with 10 in front, value i is 10 + i, which a single holds exactly.
std::string MeasurementReply(const std::string& firstSingle) {
  std::string payload = "H00000" + firstSingle;
  for (int i = 1; i < tamberly::kMeasuredCount; ++i) payload += Single(10.0f + static_cast<float>(i));
  return tamberly::FrameCommand(payload);
}

TEST(TamberlySpectrum, LayoutFollowsTheWavelengthInterval) {
  const std::string reply = MeasurementReply(Single(10.0f));
  double data[41];
  std::fill(std::begin(data), std::end(data), -7.0);
  ASSERT_EQ(tamberly::ParseSpectrum(reply, data, 20), 0);
  EXPECT_EQ(data[0], 0.0);
  EXPECT_EQ(data[1], 0.0);
  // Two source steps per element: data[2] is 10, data[3] is 12 and data[17] is 40.
  for (int k = 2; k <= 17; ++k) EXPECT_DOUBLE_EQ(data[k], 10.0 + 2 * (k - 2)) << k;  // 400 + 20 (k - 2) nm
  EXPECT_EQ(data[18], 0.0);
  EXPECT_EQ(data[19], 0.0);
  EXPECT_EQ(data[20], -7.0);  // nothing past the 20 announced values

  std::fill(std::begin(data), std::end(data), -7.0);
  ASSERT_EQ(tamberly::ParseSpectrum(reply, data, 10), 0);
  // Four zeros, 31 values and five zeros make up the 40 announced values.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(data[k], 0.0);
  for (int i = 0; i < 31; ++i) EXPECT_DOUBLE_EQ(data[4 + i], 10.0 + i);
  for (int k = 35; k < 40; ++k) EXPECT_EQ(data[k], 0.0);
  EXPECT_EQ(data[40], -7.0);
}

TEST(TamberlySpectrum, BadSinglesAreRefusedAndLeaveDataAlone) {
  const std::string cases[] = {
      "4120000G",                                          // not hexadecimal
      "-1200000",                                          // a sign is no digit
      Single(std::numeric_limits<float>::quiet_NaN()),     // NaN
      Single(std::numeric_limits<float>::infinity()),      // infinite
  };
  for (const std::string& single : cases) {
    double data[40];
    std::fill(std::begin(data), std::end(data), 3.0);
    // One bad value refuses the whole record, and the good ones are not stored either.
    EXPECT_EQ(tamberly::ParseSpectrum(MeasurementReply(single), data, 10), RESULT_INVALID_RESPONSE) << single;
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == 3.0; })) << single;
  }
  double data[40] = {};
  // The header arrives without a single value. The literal is split because a hexadecimal escape
  // swallows each hexadecimal digit that follows it.
  EXPECT_EQ(tamberly::ParseSpectrum("\x01" "0071H00000", data, 10), RESULT_INVALID_RESPONSE);
}

}  // namespace
