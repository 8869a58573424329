// The two Sorvi libraries as applications load them: the export set, what
// differs between them, and the emulated instrument.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "DriverExportNames.h"
#include "LoadedDriver.h"
#include "ShownSheet.h"
#include "exports/DriverCodes.h"

using hubrix::test::LoadedDriver;

namespace {

struct Build {
  const char* module;
  const char* model;
  int revision;
};
// The loops below run over both libraries; the name and the revision are the two values expected
// to differ.
const Build kBuilds[] = {{SORVI_MODULE, "Sorvi", 8}, {SORVEL_MODULE, "Sorvel", 9}};

class SorviDriver : public ::testing::Test {
 protected:
  // At this scale a wait of 5 s shrinks to 50 ms. TearDown puts the scale back, since it would
  // otherwise carry over into the next test.
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }
  // An unexpected event in the scripted session fails the running test through this callback.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(SorviDriver, BothBuildsExportTheSetAndDifferInNameAndRevision) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.model);
    LoadedDriver d(b.module);
    ASSERT_TRUE(d.Loaded());
    for (const char* name : hubrix::test::kDriverExportNames) EXPECT_NE(d.Find(name), nullptr) << name;
    EXPECT_EQ(d.Text("GetInstrumentName"), b.model);
    EXPECT_EQ(d.Text("GetEmulationName"), b.model);
    EXPECT_EQ(d.Call("GetDriverRevision"), b.revision);
    EXPECT_EQ(d.Call("GetVisibleCount"), 36);
    EXPECT_EQ(d.Call("GetStatusLength"), 17);
    EXPECT_EQ(d.Text("GetCalibrationStatus"), "DREILL");
  }
}

// Both builds show one status page, captioned as their dialog names it.
TEST_F(SorviDriver, BothBuildsCaptionTheStatusPageAlike) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.model);
    LoadedDriver d(b.module);
    ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    // A start value that is not a dialog result, so a call that never stored its result cannot
    // pass for IDCANCEL.
    int result = -100;
    // ControlPanel returns when the sheet closes, so it runs on its own thread while this one
    // looks at the sheet and cancels it.
    std::thread runner([&] { result = d.Call("ControlPanel"); });
    ASSERT_TRUE(ui_->WaitForDialog(7510));
    ASSERT_TRUE(ui_->WaitIdle());
    const std::vector<std::string> tabs = hubrix::test::ShownSheetTabs();
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(tabs.front(), "HALVOR Sorvel");
    ui_->Cancel(7510);
    // The join comes before result is read, because the other thread writes that variable.
    runner.join();
    EXPECT_EQ(result, IDCANCEL);
  }
}

TEST_F(SorviDriver, EmulatedMeasurementsCycleThroughSixSpectra) {
  LoadedDriver d(SORVI_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  // The answer is queued first, since PerformCalibration does not return until its message box is
  // answered.
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("PerformCalibration"), RESULT_OK);
  std::vector<std::vector<double>> spectra;
  // Seven runs show the period: the first six spectra must all differ and the seventh must equal
  // the first.
  for (int i = 0; i < 7; ++i) {
    // The start value of -1 lies below the floor of 0.001, so an entry the driver did not fill
    // fails the check.
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << i;
    for (double v : data) EXPECT_GE(v, 0.001);
    spectra.push_back(data);
  }
  EXPECT_EQ(spectra[6], spectra[0]);
  EXPECT_EQ(std::set<std::vector<double>>(spectra.begin(), spectra.begin() + 6).size(), 6u);
  EXPECT_EQ(d.Text("GetMeasurementStatus"), "DREILL");
}

TEST_F(SorviDriver, CallerBuffersThatAreMissingAreLeftAlone) {
  LoadedDriver d(SORVI_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  // 999 stands among the operation codes to show that a number outside the known ones also returns
  // RESULT_OK with null pointers under emulation.
  for (int op : std::vector<int>{COMM_INIT, COMM_RESET, COMM_STATUS, COMM_MEASURE, COMM_INSTRSTATUS, COMM_CALSTATUS, 999})
    EXPECT_EQ(d.ReadHead(op, nullptr, nullptr, nullptr), RESULT_OK) << op;
  EXPECT_EQ(d.ReadHead(COMM_CALCHECK, nullptr, nullptr, nullptr), RESULT_OK);
}

}  // namespace
