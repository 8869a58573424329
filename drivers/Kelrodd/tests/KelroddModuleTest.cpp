// The Kelrodd family's module routines linked into the test program: reply
// parsing, the measure command, the status line, the emulation and the error
// report, with the scripted operator answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Kelrodd.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

using namespace kelrodd;

namespace {

// The tests work on the module's own globals, so SetUp puts communication settings, emulated
// sample counter and sample prompt back before each one. The raw status and the status summary are
// written by the tests that depend on them. Nothing here opens a port: emulation mode answers in
// the instrument's place, and the scripted session plays the operator, whose answers are queued
// before the call that shows the box.
class Module : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    // The order matters: the clearing has to come before SetInstrumentDefaults, or it would wipe
    // the defaults, and emulation mode is switched on last so that neither step can undo it.
    std::memset(&stComm, 0, sizeof stComm);
    g_nEmulatedSample = 0;
    g_bPromptForSample = 0;
    SetInstrumentDefaults();
    stComm.bEmulationMode = 1;
  }
  // The time scale is set by a free function and would outlast the fixture, so it is put back for
  // tests that do not use it.
  void TearDown() override { plat::SetTimeScale(0); }
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST(MeasureCommand, ThirdNumberOfTheVersionDecides) {
  struct Case {
    const char* version;
    const char* command;
  };
  // The change lies between 31 and 32 in the third number alone: "M1.2.3" still takes "1\r"
  // because 3 is below 32. "M0.0.100" shows a comparison as numbers, since as text "100" would
  // sort before "32". A version without a third number falls back to "1\r".
  const Case cases[] = {
      {"M0.0.33-A", "M"}, {"M0.0.32-A", "M"}, {"M0.0.31-A", "1\r"}, {"M1.2.3", "1\r"},
      {"M0.0.100", "M"},  {"", "1\r"},        {"garbage", "1\r"},    {"M0.1", "1\r"},
  };
  for (const Case& c : cases) EXPECT_STREQ(hubrix::angles::MeasureCommandFor(c.version), c.command) << c.version;
}

TEST(ExtractStatusLine, SecondLineCutToSixteenWithModeZero) {
  struct Case {
    const char* reply;
    const char* line;
  };
  // Character 2, counted from 0, is forced to '0': "0012..." becomes "0002...". Empty lines do not
  // count, so the third reply still yields its status line, cut from 19 characters to 16. A
  // missing second line gives an empty string, and a short one stays short without padding.
  const Case cases[] = {
      {"OK\n0012000000000000\nW00001\nK00001", "0002000000000000"},
      {"OK\r\n1111000000000000\r\nW\r\nK", "1101000000000000"},
      {"\n\nOK\n\n1101000000000000999\n", "1101000000000000"},
      {"OK only", ""},
      {"OK\n12\n", "12"},
  };
  for (const Case& c : cases) {
    // The routine writes its result over the reply, so it needs a writable copy and not the
    // literal.
    char reply[128];
    std::strcpy(reply, c.reply);
    hubrix::angles::ExtractStatusLine(reply, 2);
    EXPECT_STREQ(reply, c.line) << c.reply;
  }
}

TEST(ParseMeasurement, ValuesAndStatus) {
  std::string reply = "112000000h0k0000\n";
  // Six to a line, "%6.2f" with ", ", the seventh line with four; then "#".
  const char* lines[] = {"  0.00,   0.10,  12.34, 100.00,  50.00,   7.25",
                         "  1.00,   2.00,   3.00,   4.00,   5.00,   6.00",
                         "  1.00,   2.00,   3.00,   4.00,   5.00,   6.00",
                         "  1.00,   2.00,   3.00,   4.00,   5.00,   6.00",
                         "  1.00,   2.00,   3.00,   4.00,   5.00,   6.00",
                         "  1.00,   2.00,   3.00,   4.00,   5.00,   6.00",
                         "  8.00,   9.00,  10.00,  11.00"};
  for (const char* l : lines) reply += std::string(l) + "\n";
  reply += "#\n";
  double values[kValues] = {};
  char status[20] = {};
  // Six lines of six values and one of four make 40; the status line and the closing "#" add none.
  EXPECT_EQ(hubrix::angles::ParseMeasurement(values, kValues, status, sizeof status, reply.c_str(), 168), 40);
  // The status in a measurement reply gets the same treatment as the status line: "112..." comes
  // back as "110...".
  EXPECT_STREQ(status, "110000000h0k0000");
  EXPECT_DOUBLE_EQ(values[0], 0.00001);  // "  0.00" is raised to 0.001 percent
  EXPECT_DOUBLE_EQ(values[1], 0.001);
  // Percent becomes a fraction: 12.34 is stored as 0.1234.
  EXPECT_DOUBLE_EQ(values[2], 0.1234);
  EXPECT_DOUBLE_EQ(values[3], 1.0);
  EXPECT_DOUBLE_EQ(values[39], 0.11);
  // Never more than 160 values, whatever the reply holds.
  std::string longReply = "1100000000000000\n";
  for (int i = 0; i < 300; ++i) longReply += " 10.00,";
  // The eight extra elements hold -1, which no value in the reply gives, so a write past the limit
  // would show in the first of them.
  std::vector<double> many(kValues + 8, -1.0);
  EXPECT_EQ(hubrix::angles::ParseMeasurement(many.data(), kValues, status, sizeof status, longReply.c_str(), 168), kValues);
  EXPECT_EQ(many[kValues], -1.0);
}

TEST_F(Module, EmulatedStatusAndCalibrationReplies) {
  char reply[256] = {};
  std::strcpy(g_szRawStatus, "DREILL");
  EXPECT_EQ(EmulateReply("S", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "1101000000000000\n1101000000000000\n1101000000000000\n1101000000000000\n");
  stComm.bSCESupported = 0;
  // A one-character status shows that "B" builds the whole 16-character line itself. "C" then sets
  // character 0 and keeps the character 1 that "B" had set.
  std::strcpy(g_szRawStatus, "x");
  EXPECT_EQ(EmulateReply("B", reply, sizeof reply), 0);
  EXPECT_EQ(std::string(g_szRawStatus), "0100000000000000");
  EXPECT_EQ(EmulateReply("C", reply, sizeof reply), 0);
  EXPECT_EQ(std::string(g_szRawStatus), "1100000000000000");
  EXPECT_EQ(EmulateReply("R", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "G12345");
  EXPECT_EQ(EmulateReply("v", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "M0.0.33-A");
  // The refresh yields the 16-character line with character 3 from the SCE flag.
  stComm.bSCESupported = 1;
  // The refresh stores the raw line in the global, while the caller's text receives the six-letter
  // summary.
  EXPECT_EQ(ReadHead(COMM_STATUS, nullptr, nullptr, reply), 0);
  EXPECT_STREQ(g_szRawStatus, "1101000000000000");
  EXPECT_STREQ(reply, "DREILL");
}

TEST_F(Module, CannedMeasurementsAreThirtySixLinesInTheFixedLayout) {
  for (int i = 0; i < kCannedMeasurements; ++i) {
    const std::string reply = CannedMeasurement(i);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 35) << i;  // 36 lines, last LF left off
    EXPECT_EQ(reply.rfind("110100000h0k0000\n", 0), 0u);
    double values[kValues] = {};
    char status[20] = {};
    EXPECT_EQ(hubrix::angles::ParseMeasurement(values, kValues, status, sizeof status, reply.c_str(), 168), kValues) << i;
    for (double v : values) {
      // The bounds are fractions, that is 4.31 to 87.91 percent.
      EXPECT_GE(v, 0.0431);
      EXPECT_LE(v, 0.8791);
    }
    if (i > 0) {
      // Neighbouring replies must differ, or the cycling test below could not notice a sample
      // counter that stands still.
      EXPECT_NE(reply, CannedMeasurement(i - 1));
    }
  }
}

TEST_F(Module, EmulatedMeasurementsCycleThroughTheCannedReplies) {
  // A measurement is refused while the summary reads "XRIILL", so a calibrated one is set first.
  std::strcpy(g_szStatusSummary, "DREILL");
  for (int i = 0; i < 12; ++i) {
    double data[kValues] = {};
    double expect[kValues] = {};
    char status[20] = {};
    hubrix::angles::ParseMeasurement(expect, kValues, status, sizeof status, CannedMeasurement(i % kCannedMeasurements), 168);
    char text[32] = {};
    ASSERT_EQ(ReadHead(COMM_MEASURE, data, nullptr, text), RESULT_OK) << i;
    // Both arrays come from the same parser and the same text, so they can be compared byte for
    // byte without a tolerance.
    EXPECT_EQ(std::memcmp(data, expect, sizeof data), 0) << i;
    EXPECT_STREQ(text, "DREILL");
  }
}

TEST_F(Module, Dispatcher) {
  char text[32] = {};
  int index = 3;
  EXPECT_EQ(ReadHead(COMM_ANGLELABEL, nullptr, &index, text), RESULT_OK);
  EXPECT_STREQ(text, "110");
  index = 4;
  EXPECT_EQ(ReadHead(COMM_ANGLELABEL, nullptr, &index, text), RESULT_UNSUPPORTED);

  // Black is calibrated and white is not, so the two checks have to give different answers.
  std::strcpy(g_szRawStatus, "0100000000000000");
  EXPECT_EQ(ReadHead(COMM_CALCHECK, nullptr, nullptr, text), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(ReadHead(COMM_BLACKCHECK, nullptr, nullptr, text), RESULT_OK);

  // Transmission: the calibration only says what the instrument supports,
  // and is not made.
  EXPECT_EQ(ReadHead(COMM_TRANSMIT, nullptr, nullptr, text), RESULT_OK);
  ui_->AnswerMessageBox("Only reflectance mode", IDOK);
  EXPECT_EQ(ReadHead(COMM_CALIBRATE, nullptr, nullptr, text), RESULT_FAILED);
  // Back to reflectance, mode 0, so that the remaining calls do not run in transmission.
  EXPECT_EQ(ReadHead(COMM_REFLECT, nullptr, nullptr, text), RESULT_OK);
  EXPECT_EQ(stComm.nMode, 0);

  EXPECT_EQ(ReadHead(COMM_COLDRESET, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "G12345");
  EXPECT_EQ(ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "0101000000000000");  // the emulation sets the specular character
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Module, PreMeasureCheckAsksWhenNotCalibrated) {
  char text[32] = {};
  std::strcpy(g_szStatusSummary, "XRIILL");
  // Declining leaves the instrument uncalibrated, which is why the second check asks the same
  // question again.
  ui_->AnswerMessageBox("not calibrated for the current position", IDNO);
  EXPECT_EQ(ReadHead(COMM_PREMEASCHECK, nullptr, nullptr, text), RESULT_FAILED);

  ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  EXPECT_EQ(ReadHead(COMM_PREMEASCHECK, nullptr, nullptr, text), RESULT_OK);
  // A calibration made on this road leaves a tile or standard in the sample's place, so the flag
  // makes the next measurement ask for the sample and is cleared by it.
  EXPECT_EQ(g_bPromptForSample, 1);
  // The next measurement first asks for the sample (nSpare3 is 0).
  ui_->AnswerMessageBox("Place sample in viewport", IDOK);
  double data[kValues] = {};
  EXPECT_EQ(ReadHead(COMM_MEASURE, data, nullptr, text), RESULT_OK);
  EXPECT_EQ(g_bPromptForSample, 0);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(ui_->Errors().empty());

  // Calibrated: nothing is asked.
  EXPECT_EQ(ReadHead(COMM_PREMEASCHECK, nullptr, nullptr, text), RESULT_OK);
}

TEST_F(Module, NotCalibratedRefusesTheMeasurement) {
  std::strcpy(g_szStatusSummary, "XRIILL");
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  double data[kValues] = {};
  // A marker that shows whether the refused measurement touched the caller's array.
  data[0] = -1;
  char text[32] = {};
  EXPECT_EQ(ReadHead(COMM_MEASURE, data, nullptr, text), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(data[0], -1);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Module, ErrorReport) {
  struct Case {
    const char* raw;
    int answer;            // the button pressed; 0: nothing is shown
    const char* contains;  // in the box's text
    const char* absent;    // not in it
  };
  // Characters count from 0. Character 7 alone reports E-119, but with character 12 also set the
  // box shows the zero calibration warning instead. A '2' at character 8 goes with the light level
  // and a '2' at character 9 with the dark level. "DREILL" is a summary and no status line, so
  // nothing is shown.
  const Case cases[] = {
      {"1101000000000000", 0, nullptr, nullptr},
      {"1101000100000000", IDOK, "E-119 Floating Point Error", "Zero Calibration"},
      {"1101000100001000", IDRETRY, "Zero Calibration Warning", "E-119"},
      {"1101000021000000", IDOK, "E-105 Light Level High", "E-106"},
      {"1101000012000000", IDOK, "E-107 Dark Level High", "E-105"},
      {"1101999000000000", IDOK, "E-117 Illegal Position - Lens", nullptr},
      {"1109000000000000", IDOK, "E-115", "E-118"},
      {"DREILL", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::strcpy(g_szRawStatus, c.raw);
    // The cases share one session: without this, the E-119 text of the second case would still be
    // in the log when the third expects it absent.
    ui_->ClearLog();
    if (c.answer != 0) ui_->AnswerMessageBox("Instrument Error/Warning Conditions:", c.answer);
    // The report returns the button the operator pressed, or 0 when there was nothing to show.
    EXPECT_EQ(ReadHead(COMM_ERRORREPORT, nullptr, nullptr, nullptr), c.answer == 0 ? 0 : c.answer);
    EXPECT_TRUE(ui_->WaitIdle());
    if (c.contains != nullptr) {
      EXPECT_TRUE(ui_->LogContains(c.contains)) << ui_->LogText();
    }
    if (c.absent != nullptr) {
      EXPECT_FALSE(ui_->LogContains(c.absent)) << ui_->LogText();
    }
    if (c.answer == IDOK) {
      EXPECT_TRUE(ui_->LogContains(c.raw));
    }
  }
}

}  // namespace
