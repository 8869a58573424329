// The Vistrel library as applications load it: the export set, its
// defaults, the emulated instrument, and what callers hand in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "DriverExportNames.h"
#include "LoadedDriver.h"
#include "exports/DriverCodes.h"

using hubrix::test::LoadedDriver;

namespace {

// Loads the driver afresh in each test and drives it through its exported functions, with
// emulation or fixed arguments standing in for an instrument. The fixture runs driver time at a
// hundredth until TearDown. Prompts block the call that raises them, so each answer is queued in
// ui_ beforehand, and whatever the script session reports through its callback fails the test.
class VistrelDriver : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(VistrelDriver, DefaultsAndExports) {
  LoadedDriver d(VISTREL_MODULE);
  ASSERT_TRUE(d.Loaded());
  for (const char* name : hubrix::test::kDriverExportNames) EXPECT_NE(d.Find(name), nullptr) << name;
  EXPECT_EQ(d.Text("GetInstrumentName"), "Vistrel");
  EXPECT_EQ(d.Call("GetDriverRevision"), 8);
  EXPECT_EQ(d.Call("GetTriggerMode"), 3);
  EXPECT_EQ(d.Call("GetStatusLength"), 6);
  EXPECT_EQ(d.Call("IsTranslucencyCorrectionRequired"), 1);
  EXPECT_EQ(d.Text("GetCalibrationStatus"), "XREILL");
}

TEST_F(VistrelDriver, EmulatedInstrument) {
  LoadedDriver d(VISTREL_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d.Text("GetSerialNumber"), "LW10717");
  char text[32] = {};
  EXPECT_EQ(d.ReadHead(COMM_VERSION, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "12345");
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(d.Call("Calibrated"), 1);
  std::vector<std::vector<double>> spectra;
  // Seven readings show the cycle of six canned spectra: the first six all differ and the seventh
  // repeats the first.
  for (int i = 0; i < 7; ++i) {
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << i;
    spectra.push_back(data);
  }
  EXPECT_EQ(spectra[6], spectra[0]);
  EXPECT_EQ(std::set<std::vector<double>>(spectra.begin(), spectra.begin() + 6).size(), 6u);
  std::vector<double> data(40, -1.0);
  // The trigger draws on the same cycle as Measure: after seven readings the next spectrum is the
  // second, index 1.
  EXPECT_EQ(d.Get<int (*)(double*)>("PerformRemoteMeasurement")(data.data()), RESULT_OK);
  EXPECT_EQ(data, spectra[1]);
}

TEST_F(VistrelDriver, CallerTextsThatAreMissingOrShort) {
  LoadedDriver d(VISTREL_MODULE);
  struct Case {
    int operation;
    const char* text;
    int result;
  };
  // The two checks read one character of the caller's status text: the second for COMM_TRANSCHECK,
  // the fourth for COMM_UVCHECK. So "01" gives 1 for the former, while "011" ends before the
  // fourth and gives 0, as does a null text.
  const Case cases[] = {
      {COMM_TRANSCHECK, nullptr, 0}, {COMM_TRANSCHECK, "", 0},     {COMM_TRANSCHECK, "0", 0},
      {COMM_TRANSCHECK, "01", 1},    {COMM_TRANSCHECK, "00", 0},   {COMM_UVCHECK, nullptr, 0},
      {COMM_UVCHECK, "011", 0},      {COMM_UVCHECK, "0001", 1},    {COMM_UVCHECK, "0000", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.text != nullptr ? c.text : "";
    EXPECT_EQ(d.ReadHead(c.operation, nullptr, nullptr, c.text != nullptr ? text.data() : nullptr), c.result)
        << c.operation << " " << (c.text != nullptr ? c.text : "null");
  }
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  for (int op : std::vector<int>{COMM_INIT, COMM_RESET, COMM_STATUS, COMM_VERSION, COMM_MEASURE, COMM_INSTRSTATUS,
                                 COMM_HEADSYNC})
    EXPECT_EQ(d.ReadHead(op, nullptr, nullptr, nullptr), RESULT_OK) << op;
}

TEST_F(VistrelDriver, FilterPromptsSetTheUvPosition) {
  LoadedDriver d(VISTREL_MODULE);
  // Only the prompt's answer is needed here; neither InitializeDriver nor SetEmulationMode comes
  // first.
  ui_->AnswerMessageBox("UV Excluded filter", IDOK);
  EXPECT_EQ(d.ReadHead(COMM_UV_EXCLUDED, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d.Call("GetUVPosition"), 1);
  ui_->AnswerMessageBox("D65 filter", IDOK);
  EXPECT_EQ(d.ReadHead(COMM_UV_INCLUDED, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d.Call("GetUVPosition"), 0);
}

TEST_F(VistrelDriver, ControlPanelIsRefusedWithoutCommunication) {
  LoadedDriver d(VISTREL_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  // Emulation alone does not open the panel: InitializeDriver was not called, so communications
  // are not established and the panel answers -1 after its message.
  ui_->AnswerMessageBox("no communication with the spectrophotometer", IDOK);
  EXPECT_EQ(d.Call("ControlPanel"), -1);
  EXPECT_TRUE(ui_->WaitIdle());
}

}  // namespace
