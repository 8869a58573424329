// The Cresk instrument module: its maths and range checks, and the module
// against the instrument model over a real pseudo-terminal with a scripted
// operator (tile data files, calibration, measurement, dead line, emulation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "CreskInstrument.h"
#include "CreskModule.h"
#include "CreskResourceIds.h"
#include "CreskTestScript.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "hubrix/TVRegistry.h"
#include "serial/DriverPort.h"

// Runs the Cresk module's conversion, parsing and range functions on made-up replies, then its
// ReadHead operations against a model instrument on a pseudo-terminal. The CreskMaths fixture
// needs no port, while CreskLine creates the model on COM7, empties the tile-data folder and puts
// the connection state back before each test. A line test queues the operator's answers, and where
// needed the model's viewports, before it calls the operation that consumes them. The module keeps
// its state in globals such as stComm, g_bConnected and cresk::Arrays(), so both fixtures load the
// defaults and reset that state first. The global function here hands the driver's request for
// defaults to the Cresk module.
void SetDriverDefaults() { cresk::SetCreskDefaults(); }

namespace {

using cresk::Channels;
using hubrix::sim::CreskInstrument;
using Viewport = CreskInstrument::Viewport;

// Reads in binary so that two states of a tile file compare byte for byte, line ends included. A
// file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the same value in every channel, a range check that fails does so at the first one, which
// is why the expected messages name 400nm.
Channels Uniform(double v) {
  Channels c;
  c.fill(v);
  return c;
}

// An "MM" reply with every channel's sample and reference.
std::string Reply(long sample, long reference) {
  // Each channel adds 14 characters, a sign and six digits for the sample and the same for the
  // reference, so 16 channels give 224. Reply(1234, 400000) begins "+001234+400000", and the next
  // channel's sign is at offset 14.
  std::string text;
  for (int k = 0; k < cresk::kChannels; ++k) {
    char group[64];
    // The sign is written apart from the absolute value because %06ld would count a minus sign
    // among its six places. Six is a minimum width: a count above 999999 would lengthen the group
    // and shift those after it.
    std::snprintf(group, sizeof group, "%c%06ld%c%06ld", sample < 0 ? '-' : '+', std::labs(sample),
                  reference < 0 ? '-' : '+', std::labs(reference));
    text += group;
  }
  return text;
}

class CreskMaths : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDriverDefaults();
    cresk::ResetModuleState();
  }
};

// Builds the correction by hand from two standards and checks that a sample reading like the white
// one comes out at the white remission, at both wavelength intervals.
TEST_F(CreskMaths, GainAndOffsetMapTheStandardsOntoTheirRemissions) {
  cresk::ChannelState& a = cresk::Arrays();
  a.RW = Uniform(95.0);
  a.RS = Uniform(0.5);
  a.WW = Uniform(1.0);
  a.WS = Uniform(0.01);
  for (std::size_t k = 0; k < cresk::kChannels; ++k) {
    // The line through both standards: the gain is 94.5 / 0.99 = 95.4545 and the offset 95 -
    // 95.4545 = -0.4545. A ratio of 1 then gives 95 percent, stored as 0.95. Equal white and black
    // ratios would make the divisor zero.
    a.A1[k] = (a.RW[k] - a.RS[k]) / (a.WW[k] - a.WS[k]);
    a.A0[k] = a.RW[k] - a.A1[k] * a.WW[k];
  }
  EXPECT_DOUBLE_EQ(a.A1[0], 94.5 / 0.99);
  // One element more than the 40 values of the finer interval; the -1.0 marks show where the
  // conversion stopped writing.
  double data[41];
  std::fill(std::begin(data), std::end(data), -1.0);
  ASSERT_EQ(cresk::ConvertSpectrum(data, Reply(400000, 400000)), 0);  // ratio 1
  // The grid starts at 360 nm, so the measured 400 to 700 nm sit at 2 to 17, and 0, 1, 18 and 19
  // are the extended ends.
  for (int k = 0; k < 20; ++k) EXPECT_NEAR(data[k], 0.95, 1e-9) << k;  // flat: the ends extend it
  EXPECT_EQ(data[20], -1.0);

  // Interpolated at 10 nm: 40 values.
  stComm.nWavelengthInterval = 10;
  ASSERT_EQ(cresk::ConvertSpectrum(data, Reply(400000, 400000)), 0);
  for (int k = 0; k < 40; ++k) EXPECT_NEAR(data[k], 0.95, 1e-9) << k;
  EXPECT_EQ(data[40], -1.0);

  // A corrected value at or below zero is floored.
  stComm.nWavelengthInterval = 20;
  // `a` refers to the module's own arrays, so the next conversion uses these values: 0 * 1 - 3 =
  // -3 percent, which must come out as the floor and not as a negative reflectance.
  a.A1 = Uniform(0.0);
  a.A0 = Uniform(-3.0);
  ASSERT_EQ(cresk::ConvertSpectrum(data, Reply(400000, 400000)), 0);
  EXPECT_NEAR(data[5], 0.00001, 1e-15);
}

TEST_F(CreskMaths, ChannelGroupsThatAreNotCountsAreRefused) {
  // The offsets follow the 14-character groups: 0 is the first sample's sign, 20 the last digit of
  // the second sample and 21 the sign of the second reference. A reference below 2 has its own
  // result because the text is well formed but gives no usable ratio.
  const struct {
    const char* what;
    std::string reply;
    int result;
  } cases[] = {
      {"digits", Reply(1234, 400000), 0},
      {"letter in a count", Reply(1234, 400000).replace(20, 1, "x"), RESULT_NO_STATUS},
      {"short", Reply(1234, 400000).substr(0, 200), RESULT_NO_STATUS},
      {"reference below 2", Reply(1234, 1), RESULT_MEASUREMENT_HALTED},
      {"blank for a sign", Reply(1234, 400000).replace(0, 1, " "), RESULT_NO_STATUS},
      {"letter for a sign", Reply(1234, 400000).replace(21, 1, "x"), RESULT_NO_STATUS},
      {"sign inside a count", Reply(1234, 400000).replace(2, 1, "-"), RESULT_NO_STATUS},
      {"one character more", Reply(1234, 400000) + "\r", RESULT_NO_STATUS},
  };
  for (const auto& c : cases) {
    Channels ratios = Uniform(7.0);
    EXPECT_EQ(cresk::ParseChannels(c.reply, ratios), c.result) << c.what;
    // Only a malformed reply is required to leave the caller's ratios as they were; the halted
    // case makes no such demand.
    if (c.result == RESULT_NO_STATUS) {
      EXPECT_EQ(ratios[0], 7.0) << c.what;
    }
  }
  double data[20];
  std::fill(std::begin(data), std::end(data), 2.0);
  // ConvertSpectrum must pass on the parser's refusal and write nothing, so the 2.0 put there
  // beforehand survives.
  EXPECT_EQ(cresk::ConvertSpectrum(data, Reply(1234, 400000).replace(3, 1, "?")), RESULT_NO_STATUS);
  EXPECT_EQ(data[0], 2.0);
}

TEST_F(CreskMaths, RangeChecksNameTheFirstFailingChannel) {
  // The limits themselves are accepted: 90.00, 200.00 and 1.50 pass, while 89.99, 200.01 and 1.51
  // fail. The row with 89.99 and 1.51 breaks two limits and expects the black tile's message,
  // which fixes the order of the checks. In the last row both standards are equal, which would
  // leave the gain with a zero divisor.
  const struct {
    double white, black;
    int check;  // 0 references, 1 measured standards
    std::string message;
  } cases[] = {
      {90.00, 1.50, 0, ""},
      {200.00, 0.00, 0, ""},
      {200.01, 0.5, 0, "White Tile Remission Value @ 400nm is greater than 200.00.  Actual Value: 200.01"},
      {89.99, 0.5, 0, "White Tile Remission Value @ 400nm is less than 90.00.  Actual Value: 89.99"},
      {89.99, 1.51, 0, "Black Tile Remission Value @ 400nm is greater than 1.50.  Actual Value: 1.51"},
      {0.5, 0.01, 1, ""},
      {2.01, 0.01, 1, "White Standard Measurement Value @ 400nm is greater than 2.00.  Actual Value: 2.01"},
      {1.0, 1.0, 1, "White Standard Measurement Value @ 400nm does not exceed the Black Standard Measurement Value.  "
                    "White: 1.00  Black: 1.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cresk::RangeMessage(Uniform(c.white), Uniform(c.black), c.check), c.message) << c.white;
    // The check functions must agree with the message: an empty one means 0, any other
    // RESULT_VALUE_OUT_OF_RANGE.
    const int result = c.check == 0 ? cresk::CheckReferenceRemissions(Uniform(c.white), Uniform(c.black), false)
                                    : cresk::CheckMeasuredStandards(Uniform(c.white), Uniform(c.black), false);
    EXPECT_EQ(result, c.message.empty() ? 0 : RESULT_VALUE_OUT_OF_RANGE) << c.white;
  }
  // Only the channel that fails is named.
  Channels white = Uniform(95.0);
  // Channel 3 lies at 400 + 3 * 20 = 460 nm.
  white[3] = 201.0;
  EXPECT_NE(cresk::RangeMessage(white, Uniform(0.5), 0).find("@ 460nm"), std::string::npos);
}

// Connects the module to a live model of the instrument, with a scripted session standing in for
// the operator. Message boxes the script did not foresee are collected and fail the test at its
// end.
class CreskLine : public ::testing::Test {
 protected:
  // The port name is set after the defaults are loaded, and the model is created under the same
  // name, so the module's first operation finds it there.
  void SetUp() override {
    plat::SetTimeScale(0.1);
    SetDriverDefaults();
    cresk::ResetModuleState();
    g_bConnected = 0;
    std::strcpy(stComm.szPort, "COM7");
    ASSERT_TRUE(cresk::test::UseEmptyDriverFolder());
    ASSERT_TRUE(model.Create("COM7"));
    model.Line().SetBaud(0);
    ui->SetPatience(2000);
  }
  // Closes the module's port while the model still exists, since members are destroyed after
  // TearDown. Emulation and the time scale are global and would otherwise carry over into the next
  // test.
  void TearDown() override {
    DriverCommPort().Close();
    // front() is evaluated only when the expectation fails, so an empty list is never read.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    stComm.bEmulationMode = 0;
    plat::SetTimeScale(0);
  }
  // Every operation shares the fixture's `text`, so a test must look at it before the next call.
  int Op(int op, double* data = nullptr, int* argument = nullptr) { return ReadHead(op, data, argument, text); }
  static std::string TileFile() { return cresk::test::kTileFile; }
  void EnterRemissions(const char* white, const char* black) { cresk::test::QueueRemissions(ui.script(), white, black); }
  // A new instrument: the tile data typed in, black then white measured.
  void ConnectNewInstrument() {
    // The script also queues the sample as the third viewport, after the black trap and the white
    // tile, so the first measurement after connecting looks at the sample.
    cresk::test::QueueNewInstrument(ui.script(), model);
    ASSERT_EQ(Op(COMM_INIT), 0);
  }

  // Declared before `ui`, whose callback appends to it: members are destroyed in reverse order, so
  // the list outlives the session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  CreskInstrument model;
  char text[64] = {};
};

// Follows a first connection from start to end: identity, typed remissions, calibration, the saved
// file, then measurements at both intervals.
TEST_F(CreskLine, NewInstrumentGetsItsTileDataThenCalibratesAndMeasures) {
  ConnectNewInstrument();
  EXPECT_STREQ(text, "Cresk2039");
  EXPECT_STREQ(stComm.szSerialNumber, "Cresk2039");
  EXPECT_EQ(g_bConnected, 1);
  // 'D' is the state after a good calibration; a failed or discarded one shows 'X'.
  EXPECT_EQ(g_szCalibrationStatus[0], 'D');
  const std::string file = TileFile();
  for (int k = 0; k < cresk::kChannels; ++k) {
    const std::string key = std::to_string(400 + 20 * k) + "nm";
    EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REMISSION", key, "", file), "95.00") << key;
    EXPECT_EQ(plat::profile::GetString("BLACK_STANDARD_REMISSION", key, "", file), "0.50") << key;
    EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REFERENCE_CHANNEL", key, "", file), "400000") << key;
  }
  // 1600 of 400000 reference counts is a ratio of 0.004, the 0.4 percent used for black further
  // down.
  EXPECT_EQ(plat::profile::GetString("BLACK_STANDARD_MEASUREMENT_CHANNEL", "400nm", "", file), "1600");
  EXPECT_TRUE(ui->LogContains("Black Trap"));
  const std::string log = ui->LogText();
  EXPECT_LT(log.find("Black Trap"), log.find("WHITE Calibration Tile"));

  // The sample: 20 values at 20 nm, 400 to 700 nm at 2..17.
  double data[41];
  std::fill(std::begin(data), std::end(data), -1.0);
  ASSERT_EQ(Op(COMM_MEASURE, data), 0);
  const double white = 95.0, black = 0.4;
  for (int k = 0; k < cresk::kChannels; ++k) {
    const double percent = 20.0 + 3.0 * k;  // the model's sample
    // The same two-point correction, with the model's percentages as ratios: 94.5 / (0.95 - 0.004)
    // = 99.894. For k = 0 the sample's 20 percent becomes 19.979 + 95 - 94.900 = 20.079 percent,
    // so about 0.2008 is expected.
    const double a1 = (95.0 - 0.5) / (white / 100 - black / 100);
    const double expected = (a1 * percent / 100 + 95.0 - a1 * white / 100) * 0.01;
    EXPECT_NEAR(data[2 + k], expected, 1e-4) << k;
  }
  EXPECT_EQ(data[20], -1.0);
  int interval = 10;
  ASSERT_EQ(Op(COMM_SET_INTERVAL, nullptr, &interval), 0);
  ASSERT_EQ(Op(COMM_MEASURE, data), 0);
  // The interval set before now gives 40 values, so 39 is written and 40 keeps its mark.
  EXPECT_NE(data[39], -1.0);
  EXPECT_EQ(data[40], -1.0);

  // A channel without a usable reference stops the measurement.
  model.SetReferenceCount(5, 1);
  std::fill(std::begin(data), std::end(data), -1.0);
  // The reference count of 1 is below the smallest usable value of 2, and one such channel is
  // enough to halt the whole measurement.
  EXPECT_EQ(Op(COMM_MEASURE, data), RESULT_MEASUREMENT_HALTED);
}

TEST_F(CreskLine, CalibrationResultAndEmulationSwitch) {
  ConnectNewInstrument();
  // The viewports must be queued in the order in which the operation asks for them, black first.
  // No remissions are queued, because the tile file already holds them.
  model.QueueViewports({Viewport::kBlackTrap, Viewport::kWhiteTile});
  ui->AnswerMessageBox("Black Trap", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), 0);

  // The white tile left out: the white standard reads like the black one.
  // The failed calibration leaves the file as the last good one left it.
  const std::string kept = Slurp(plat::MapPath(TileFile()));
  // With the trap in view twice, the white ratio does not exceed the black one, so the measured
  // standards are refused.
  model.QueueViewports({Viewport::kBlackTrap, Viewport::kBlackTrap});
  ui->AnswerMessageBox("Black Trap", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("White Calibration FAILED!", IDOK);
  ui->AnswerMessageBox("reattempt calibration", IDNO);
  ui->AnswerMessageBox("failed to calibrate", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(g_szCalibrationStatus[0], 'X');
  EXPECT_EQ(Slurp(plat::MapPath(TileFile())), kept);

  // Emulation switched on: the calibration is discarded.
  stComm.bEmulationMode = 1;
  // The status operation itself succeeds; the loss of the calibration shows in its text and in the
  // zeroed gains.
  EXPECT_EQ(Op(COMM_STATUS), 0);
  EXPECT_EQ(text[0], 'X');
  EXPECT_EQ(cresk::Arrays().A1[0], 0.0);
}

TEST_F(CreskLine, SilentLineEndsTheConnectionWithoutQuestions) {
  // A tenth of the fixture's scale, because this test has to sit through the module's time-outs.
  plat::SetTimeScale(0.01);
  model.Line().SetSilent(true);
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  EXPECT_EQ(Op(COMM_INIT), RESULT_RETRY);
  EXPECT_EQ(g_bConnected, 0);
  // After the operator declines emulation, the connection must end before the tile-data and
  // calibration questions are reached.
  EXPECT_FALSE(ui->LogContains("calibrate"));
  EXPECT_FALSE(ui->LogContains("corrupt"));
}

TEST_F(CreskLine, RefusedTileDataIsNotSaved) {
  // No connection is made here, so the serial number is still empty and has to be set by hand; the
  // tile file's name carries it.
  ASSERT_EQ(std::string(stComm.szSerialNumber), "");
  std::strcpy(stComm.szSerialNumber, "Cresk2039");
  ui->AnswerMessageBox("corrupt or missing", IDOK);
  // 89.99 is just under the lower limit of 90.00 for white, so the dialog's OK does not get the
  // values accepted.
  EnterRemissions("89.99", "0.50");
  Channels white{}, black{};
  EXPECT_EQ(cresk::LoadReferenceRemissions(white, black), RESULT_FAILED);
  EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REMISSION", "400nm", "", TileFile()), "");
  // The file itself is there after the refusal; it is the remission entries that must be missing,
  // so their lookup gives the empty default.
  EXPECT_TRUE(std::filesystem::exists(plat::MapPath(TileFile())));
  // The writing function checks the range itself, so a caller that bypasses the dialog cannot
  // store such values either.
  EXPECT_EQ(cresk::WriteReferenceRemissions(Uniform(89.99), Uniform(0.5)), RESULT_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REMISSION", "400nm", "", TileFile()), "");
}

TEST_F(CreskLine, IdentityAndVersion) {
  char serial[40] = "unchanged";
  ASSERT_EQ(cresk::ReadIdentity(serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "Cresk2039");
  std::string version;
  ASSERT_EQ(cresk::ReadEpromVersion(version), 0);
  // The identity's second field is "0009.81"; its leading zeros are dropped.
  EXPECT_EQ(version, "9.81");

  std::strcpy(serial, "unchanged");
  std::string bad = "ABCD.00,0009.81,";
  // Padded to the full 64 characters, so that the refusal comes from the letters and not from a
  // short read.
  bad.resize(64, '0');
  model.Line().SetReply("y", bad);
  EXPECT_EQ(cresk::ReadIdentity(serial, sizeof serial), RESULT_BAD_SERIAL);
  EXPECT_STREQ(serial, "unchanged");
  model.Line().SetReply("y", std::string("2039.00,"));  // short: the read runs out of time
  plat::SetTimeScale(0.01);
  // Eight characters instead of 64 end in a time-out with RESULT_RETRY, where a complete but
  // malformed reply gives RESULT_BAD_SERIAL. Neither touches the caller's buffer.
  EXPECT_EQ(cresk::ReadIdentity(serial, sizeof serial), RESULT_RETRY);
  EXPECT_STREQ(serial, "unchanged");
}

// Replies of the length the instrument gives but not its shape: nothing of
// them reaches the caller's spectrum, the serial number, the version or the
// instrument's file, and the next proper reply is read as before.
TEST_F(CreskLine, RepliesOfTheirLengthButNotTheirShapeAreRefused) {
  ConnectNewInstrument();
  const std::string good = model.MeasurementText();
  // The edits below rely on this length: each replaces as many characters as it removes, or cuts
  // what it adds.
  ASSERT_EQ(good.size(), CreskInstrument::kMeasurementLength);
  // Each bad reply keeps the 224 characters of a proper one.
  const struct {
    const char* what;
    std::string reply;
  } measurements[] = {
      {"blank for a sign", std::string(good).replace(14, 1, " ")},
      {"letter for the reference's sign", std::string(good).replace(7, 1, "R")},
      {"a count of five digits and a blank", std::string(good).replace(1, 6, " 80000")},
      {"counts shifted by one", "+" + good.substr(0, 223)},
      {"a line end in the last group", good.substr(0, 222) + "\r\n"},
      {"decimal counts", std::string(good).replace(28, 7, "+0800.0")},
  };
  for (const auto& c : measurements) {
    SCOPED_TRACE(c.what);
    // Checks the table itself: a row of another length would be refused for its length and prove
    // nothing about the shape.
    ASSERT_EQ(c.reply.size(), good.size());
    model.Line().SetReply("MM", c.reply);
    double data[41];
    std::fill(std::begin(data), std::end(data), -1.0);
    // ParseChannels reports a malformed reply as RESULT_NO_STATUS, but the operation's caller gets
    // RESULT_MEASUREMENT_HALTED.
    EXPECT_EQ(Op(COMM_MEASURE, data), RESULT_MEASUREMENT_HALTED);
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == -1.0; }));
  }

  // The proper reply is read again.
  model.Line().SetReply("MM", std::nullopt);
  double data[41];
  std::fill(std::begin(data), std::end(data), -1.0);
  // A refused reply must leave nothing behind in the port or in the calibration that would spoil
  // the next measurement.
  EXPECT_EQ(Op(COMM_MEASURE, data), 0);
  EXPECT_NE(data[2], -1.0);

  // Identities of 64 characters in another shape.
  const std::string identity = "2039.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,";
  const struct {
    const char* what;
    std::string reply;
  } identities[] = {
      {"three decimals in the serial", "2039.000,009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,"},
      {"no trailing comma", "2039.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,01039.00"},
      {"blank-padded serial", "  39.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,"},
      {"exponent in the serial", "2.039e3,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,"},
      {"negative serial", "-039.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,"},
      {"letters in the version", "2039.00,0009.8A,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,"},
      {"seven fields", "2039.00,0009.81,0000.00,0000.00,0011.00,0016.20,000000001039.00,"},
  };
  for (const auto& c : identities) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.reply.size(), identity.size());
    model.Line().SetReply("y", c.reply);
    char serial[40] = "unchanged";
    EXPECT_EQ(cresk::ReadIdentity(serial, sizeof serial), RESULT_BAD_SERIAL);
    EXPECT_STREQ(serial, "unchanged");
    // The negative serial is left out of the version check, since its version field is well
    // formed.
    if (std::string(c.what) != "negative serial") {
      std::string version = "unchanged";
      EXPECT_EQ(cresk::ReadEpromVersion(version), RESULT_BAD_SERIAL);
      EXPECT_EQ(version, "unchanged");
    }
    // The reset has to fail on such an identity too, and must keep the serial number learned at
    // connecting, because the tile file is named after it.
    EXPECT_NE(Op(COMM_RESET), 0);
    EXPECT_STREQ(stComm.szSerialNumber, "Cresk2039");
  }

  model.Line().SetReply("y", std::nullopt);
  std::string version;
  ASSERT_EQ(cresk::ReadEpromVersion(version), 0);
  EXPECT_EQ(version, "9.81");

  // A standard read in a bad shape fails the calibration and leaves the
  // instrument's file as the last good calibration left it.
  const std::string kept = Slurp(plat::MapPath(TileFile()));
  // Only the first sign is spoiled. The black standard is read first, so the calibration ends
  // there and no answer for the white tile is queued.
  model.Line().SetReply("MM", std::string(good).replace(0, 1, "*"));
  ui->AnswerMessageBox("Black Trap", IDOK);
  ui->AnswerMessageBox("Instrument is not black calibrated! Do you want to retry?", IDNO);
  ui->AnswerMessageBox("Black Calibration FAILED!", IDOK);
  ui->AnswerMessageBox("reattempt calibration", IDNO);
  ui->AnswerMessageBox("failed to calibrate", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(Slurp(plat::MapPath(TileFile())), kept);
}

// The switch is read when the defaults are loaded, so the registry value is set and the old log
// removed before SetDriverDefaults runs a second time.
TEST_F(CreskLine, DiagnosticsSwitchWritesThePlainLog) {
  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\"), plat::reg::kOk);
  ASSERT_EQ(key.SetString("Cresk Diagnostics", "1"), plat::reg::kOk);
  std::filesystem::remove(plat::MapPath("C:\\Cresk_DIAG.TXT"));
  SetDriverDefaults();
  // Loading the defaults again means that the port has to be named again before connecting.
  std::strcpy(stComm.szPort, "COM7");
  ConnectNewInstrument();
  // Switched off before the log is examined, so that a failed assertion below does not leave it on
  // for later tests.
  ASSERT_EQ(key.SetString("Cresk Diagnostics", "0"), plat::reg::kOk);
  std::FILE* f = std::fopen(plat::MapPath("C:\\Cresk_DIAG.TXT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Holds at most 65536 bytes of the log and is then cut to the number read; this local string
  // hides the fixture's `text`.
  std::string text(1 << 16, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  EXPECT_NE(text.find("DoCalibration AFTER Calibration"), std::string::npos);
  EXPECT_NE(text.find("BLACK TILE CALIBRATION DATA"), std::string::npos);
  // The black trap's raw counts, 1600 sample and 400000 reference, in the signed six-digit form of
  // the reply.
  EXPECT_NE(text.find("+001600     +400000"), std::string::npos);
}

// The switch reads as a number only when it is one: a value past the int
// range (one that would wrap to 1 as well) leaves the log off.
TEST_F(CreskLine, DiagnosticsSwitchOutsideTheIntRangeIsOff) {
  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\"), plat::reg::kOk);
  const std::string log = plat::MapPath("C:\\Cresk_DIAG.TXT");
  // The log's folder has to exist, or the log could not be created even with the switch on.
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  struct Case {
    const char* value;
    bool on;
  };
  // The one switch that opens the log comes last: an open log stays open.
  for (const Case c : {Case{"4294967297", false}, Case{"99999999999999999999", false}, Case{"0", false},
                       Case{"abc", false}, Case{" +1abc", true}}) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(key.SetString("Cresk Diagnostics", c.value), plat::reg::kOk);
    // Removed in each round, so that a log found afterwards was opened by this round's value.
    std::filesystem::remove(log);
    SetDriverDefaults();
    EXPECT_EQ(std::filesystem::exists(log), c.on);
  }
  ASSERT_EQ(key.SetString("Cresk Diagnostics", "0"), plat::reg::kOk);
}

// Writes DriverPath through the platform registry and reads it back through CTVRegistry. The
// changed path does not disturb the line tests, because their SetUp writes its own each time.
TEST(CreskRegistry, TheModuleCarriesTheConfigurationStore) {
  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), plat::reg::kOk);
  ASSERT_EQ(key.SetString("DriverPath", "C:\\Somewhere"), plat::reg::kOk);
  CTVRegistry registry;
  char buffer[513] = {};
  EXPECT_EQ(registry.GetRegistryInfo(0, 1, buffer), 0);
  EXPECT_STREQ(buffer, "C:\\Somewhere");
}

}  // namespace
