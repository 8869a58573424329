// Kelvane's calibration bookkeeping, with the module linked into the test
// program: a white and a black flag for each of the specular settings 0 and
// 1, set only for the setting in force; the emulated status reports white
// (black) calibrated while either setting's flag says so.
#include <gtest/gtest.h>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include <string>

#include "Kelmor.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace {

using kelmor::g_nCalibrationFlags;

class KelvaneFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    stComm = InstrumentDescriptor{};
    SetInstrumentDefaults();
    stComm.bEmulationMode = 1;
    stComm.bShowEmulationStatus = 1;
    stComm.bCommunications = 1;
    Clear();
  }
  void TearDown() override { plat::SetTimeScale(0); }
  static void Set(const int (&flags)[2][2]) {
    for (int s = 0; s < 2; ++s)
      for (int f = 0; f < 2; ++f) g_nCalibrationFlags[s][f] = flags[s][f];
  }
  static void Clear() { Set({{0, 0}, {0, 0}}); }
  static std::string Emulated(const char* command) {
    char reply[64] = {};
    EXPECT_EQ(kelmor::EmulateReply(command, reply, sizeof reply), RESULT_OK);
    return reply;
  }
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(KelvaneFlags, CalibrationsSetTheFlagOfTheSettingInForceOnly) {
  // The emulated instrument reports white calibrated while either white
  // flag is set: the other settings start with one set.
  struct Case {
    int specular;
    int before[2][2];
    int after[2][2];
  } const cases[] = {
      {0, {{0, 0}, {0, 0}}, {{1, 0}, {0, 0}}},
      {1, {{0, 0}, {0, 0}}, {{0, 0}, {1, 0}}},
      {2, {{1, 0}, {0, 0}}, {{1, 0}, {0, 0}}},  // no flags for any other setting
      {-1, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.specular);
    Set(c.before);
    stComm.nSpecularComponent = c.specular;
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    char text[32] = {};
    EXPECT_EQ(ReadHead(COMM_WHITECAL, nullptr, nullptr, text), RESULT_OK);
    for (int s = 0; s < 2; ++s)
      for (int f = 0; f < 2; ++f) EXPECT_EQ(g_nCalibrationFlags[s][f], c.after[s][f]) << s << f;
  }
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(KelvaneFlags, BlackStepSetsTheBlackFlagOfItsSetting) {
  stComm.nSpecularComponent = 1;
  stComm.nMode = 0;
  ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  char text[32] = {};
  EXPECT_EQ(ReadHead(COMM_BLACKCAL, nullptr, nullptr, text), RESULT_OK);
  EXPECT_EQ(g_nCalibrationFlags[1][1], 1);
  EXPECT_EQ(g_nCalibrationFlags[0][1], 0);
  EXPECT_EQ(g_nCalibrationFlags[0][0] + g_nCalibrationFlags[1][0], 0);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(KelvaneFlags, EmulatedStatusReadsEitherSetting) {
  struct Case {
    int flags[2][2];
    const char* begins;  // status characters 0 and 1
  } const cases[] = {
      {{{0, 0}, {0, 0}}, "99"},
      {{{1, 0}, {0, 0}}, "19"},
      {{{0, 0}, {1, 0}}, "19"},
      {{{0, 1}, {0, 0}}, "91"},
      {{{0, 0}, {1, 1}}, "11"},
  };
  for (const Case& c : cases) {
    Set(c.flags);
    EXPECT_EQ(Emulated("S").substr(0, 2), c.begins);
  }
}

}  // namespace
