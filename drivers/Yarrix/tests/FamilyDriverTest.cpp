// The 20 nm family's libraries as applications load them: the export set,
// each member's grid on both intervals, the emulation, profiling, and what
// a caller hands in that must not crash a driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "DriverExportNames.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "exports/DriverCodes.h"

using hubrix::test::LoadedDriver;

namespace {

// One row for each library under test: `model` must equal what GetInstrumentName returns, and
// `firstNm` is the base that the grid test adds its offsets to.
struct Member {
  const char* module;
  const char* model;
  int firstNm;
};
// Yarrix is always tested; the other two join only in a build that defines their module macros, so
// the loops below adapt without change.
const Member kMembers[] = {
    {YARRIX_MODULE, "Yarrix", 360},
#ifdef YARRIN_MODULE
    {YARRIN_MODULE, "Yarrin", 760},
#endif
#ifdef BRANTLE_MODULE
    {BRANTLE_MODULE, "Brantle", 360},
#endif
};

// Scales time to a hundredth for each test and sets the scale to 0 afterwards. Whatever the
// scripted session reports through its callback becomes a test failure.
class FamilyDriver : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(FamilyDriver, EveryLibraryExportsTheWholeSet) {
  for (const Member& m : kMembers) {
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    // EXPECT rather than ASSERT, so one run lists all the missing exports of a library.
    for (const char* name : hubrix::test::kDriverExportNames) EXPECT_NE(d.Find(name), nullptr) << m.model << ": " << name;
    EXPECT_EQ(d.Text("GetInstrumentName"), m.model);
  }
}

TEST_F(FamilyDriver, GridOnEachInterval) {
  struct Case {
    int interval;  // asked for
    // Offsets count from the member's `firstNm`: 40 values 10 nm apart end at 39 * 10 = 390, 20
    // values 20 nm apart at 19 * 20 = 380. With a grid from 360, the first visible index is 400 nm
    // on both: 360 + 4 * 10 and 360 + 2 * 20.
    int count, step, firstOffset, lastOffset, visible, firstVisible;
  } const cases[] = {
      {10, 40, 10, 0, 390, 31, 4},
      {15, 40, 10, 0, 390, 31, 4},  // not an interval: nothing changes
      {20, 20, 20, 0, 380, 16, 2},
      {0, 20, 20, 0, 380, 16, 2},
  };
  for (const Member& m : kMembers) {
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Call("GetWavelengthInterval"), 20) << m.model;
    EXPECT_EQ(d.Call("GetWavelengthCount"), 20) << m.model;
    // The rows share one loaded driver and depend on their order: 15 must leave the grid that 10
    // set, and 0 the one that 20 set.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.model) + " " + std::to_string(c.interval));
      EXPECT_EQ(d.Call("SetWavelengthInterval", c.interval), RESULT_OK);
      EXPECT_EQ(d.Call("GetWavelengthCount"), c.count);
      EXPECT_EQ(d.Call("GetWavelengthInterval"), c.step);
      EXPECT_EQ(d.Call("GetStartingWavelength"), m.firstNm + c.firstOffset);
      EXPECT_EQ(d.Call("GetEndingWavelength"), m.firstNm + c.lastOffset);
      EXPECT_EQ(d.Call("GetVisibleCount"), c.visible);
      EXPECT_EQ(d.Call("GetStartingVisible"), c.firstVisible);
    }
    // A null argument changes nothing either.
    EXPECT_EQ(d.ReadHead(COMM_SET_INTERVAL, nullptr, nullptr, nullptr), RESULT_OK);
    EXPECT_EQ(d.Call("GetWavelengthCount"), 20);
  }
}

TEST_F(FamilyDriver, UnknownOperationsTouchNothing) {
  for (const Member& m : kMembers) {
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    // No emulation and no port: any traffic would fail.
    for (int op : {22, 23, 36, 37, 49, 67, 90, 117, 119, 500, -1}) {
      char text[32] = "unchanged";
      // A valid interval, so an operation wrongly taken for COMM_SET_INTERVAL would have something
      // to act on.
      int arg = 10;
      double data[40] = {};
      EXPECT_EQ(d.ReadHead(op, data, &arg, text), RESULT_OK) << m.model << " " << op;
      EXPECT_STREQ(text, "unchanged") << m.model << " " << op;
      EXPECT_EQ(arg, 10);
    }
  }
}

TEST_F(FamilyDriver, NullTextsFromCallersNeverCrash) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.model);
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
    // The results are not compared, since they differ by operation; returning from the call at all
    // is what is tested.
    for (int op : {COMM_INIT, COMM_RESET, COMM_STATUS, COMM_VERSION, COMM_COLDRESET, COMM_STATUS_REFRESH,
                   COMM_CALSTATUS, COMM_INSTRSTATUS, COMM_TRANSMIT, COMM_REFLECT, COMM_CALCHECK,
                   COMM_TRANSCHECK, COMM_UVCHECK}) {
      d.ReadHead(op, nullptr, nullptr, nullptr);
    }
    // A measurement has nowhere to put its values without a data array, so here the null must be
    // reported as a failure, by both ways of measuring.
    EXPECT_EQ(d.ReadHead(COMM_MEASURE, nullptr, nullptr, nullptr), RESULT_FAILED);
    EXPECT_EQ(d.Measure(nullptr), RESULT_FAILED);
  }
}

TEST_F(FamilyDriver, ProfiledOnBothGrids) {
  hubrix::sim::ProfileFileContents contents;
  // The same serial number that the emulated Yarrix reports, which ties the profile file to this
  // instrument.
  contents.serial = "H12345";
  contents.gain = 90;
  contents.offset = 1;
  const char* file = "C:\\Calvento\\Profiles\\H12345.ini";
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("H12345", file));

  LoadedDriver d(YARRIX_MODULE);
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  // The emulation's eleven spectra as measured, then the cycle again corrected.
  std::vector<std::vector<double>> measured;
  // Eleven measurements use up the canned cycle exactly, so the next two calls return the spectra
  // of measured[0] and measured[1] again. Another measurement added in between would shift the
  // comparison.
  for (int n = 0; n < 11; ++n) {
    measured.emplace_back(20);
    ASSERT_EQ(d.Measure(measured.back().data()), RESULT_OK);
  }
  ASSERT_EQ(d.Call("EnableCalvento"), 0);
  // The driver's values are fractions while the correction works on percent in single precision:
  // 0.5 goes in as 50 and its result is scaled back by 0.01.
  auto expect = [&](double value) {
    return static_cast<double>(hubrix::sim::ExpectedCorrection(static_cast<float>(value * 100.0), contents, true)) * 0.01;
  };
  // One element more than the 10 nm grid needs; the -1 left behind the last value proves that
  // nothing was written past the grid.
  std::vector<double> data(41, -1.0);
  ASSERT_EQ(d.Measure(data.data()), RESULT_OK);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(data[i], expect(measured[0][i]), 1e-6) << i;
  EXPECT_EQ(data[20], -1.0);

  ASSERT_EQ(d.Call("SetWavelengthInterval", 10), 0);
  std::fill(data.begin(), data.end(), -1.0);
  ASSERT_EQ(d.Measure(data.data()), RESULT_OK);
  const std::vector<double>& s = measured[1];
  for (int j = 0; j < 40; ++j) {
    // Even indexes are measured values and odd ones the mean of their neighbours, so j = 5 is
    // (s[2] + s[3]) / 2. The last has no right neighbour and continues the final slope by half a
    // step: s[18] = 0.40 and s[19] = 0.50 give 0.75 - 0.20 = 0.55. The correction applies to the
    // interpolated value.
    const double fine = j == 39 ? 1.5 * s[19] - 0.5 * s[18] : j % 2 == 0 ? s[j / 2] : (s[j / 2] + s[j / 2 + 1]) / 2;
    EXPECT_NEAR(data[j], expect(fine), 1e-6) << j;
  }
  EXPECT_EQ(data[40], -1.0);
}

TEST_F(FamilyDriver, YarrixEmulationSerialAndCannedCycle) {
  LoadedDriver d(YARRIX_MODULE);
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  char text[32] = {};
  EXPECT_EQ(d.ReadHead(COMM_INIT, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "H12345");
  EXPECT_EQ(d.Text("GetSerialNumber"), "H12345");
  EXPECT_EQ(d.Text("GetFirmwareVersion"), "H12345");
  EXPECT_EQ(d.Text("GetCalibrationStatus"), "CRIIL");
  std::vector<std::vector<double>> spectra;
  // One more than the eleven canned replies, so that the last measurement shows the cycle starting
  // over.
  for (int n = 0; n < 12; ++n) {
    std::vector<double> data(20, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << n;
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](double v) { return v >= 0.0431 && v <= 0.8427; })) << n;
    spectra.push_back(data);
  }
  for (int n = 1; n < 11; ++n) EXPECT_NE(spectra[n], spectra[0]) << n;
  EXPECT_EQ(spectra[11], spectra[0]);
  // The canned replies carry CRILL themselves; reading CRIIL here shows that the emulation put its
  // own status word in.
  EXPECT_EQ(d.Text("GetMeasurementStatus"), "CRIIL");
}

}  // namespace

#if defined(YARRIN_MODULE) && defined(BRANTLE_MODULE)
namespace {

// Neither library is told to emulate, unlike Yarrix above: the mode must come from the defaults
// and be in the INI once the library is loaded.
TEST_F(FamilyDriver, YarrinAndBrantleStartEmulatedWithTheirOwnReplies) {
  struct Case {
    const char* module;
    const char* serial;
    const char* version;
    const char* status;
  } const cases[] = {
      {YARRIN_MODULE, "H00000", "H00000", "CRIOL"},
      {BRANTLE_MODULE, "H00000", "CRIIL", "CRIIL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    LoadedDriver d(c.module);
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Call("GetEmulationMode"), 1);  // a new INI starts emulated
    EXPECT_EQ(d.Ini("MAIN", "EMULATION_MODE"), "1");
    char text[32] = {};
    EXPECT_EQ(d.ReadHead(COMM_INIT, nullptr, nullptr, text), RESULT_OK);
    EXPECT_STREQ(text, c.serial);
    EXPECT_EQ(d.Text("GetFirmwareVersion"), c.version);
    EXPECT_EQ(d.Text("GetCalibrationStatus"), c.status);
    std::vector<double> data(20, -1.0);
    EXPECT_EQ(d.Measure(data.data()), RESULT_OK);
    // The array was filled with -1, so no negative value means that all 20 were written.
    EXPECT_TRUE(std::none_of(data.begin(), data.end(), [](double v) { return v < 0; }));
  }
}

}  // namespace
#endif
