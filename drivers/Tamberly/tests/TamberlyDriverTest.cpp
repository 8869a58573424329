// The Tamberly driver module loaded as an application loads it, against the
// instrument model: nothing on the line while it loads and unloads, the
// stored standardization mode selected at the first connection, the
// measurement exports, and the profiling question's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TamberlyInstrument.h"
#include "SerialNumberIds.h"

using hubrix::sim::TamberlyInstrument;
using hubrix::test::LoadedDriver;

namespace {

TamberlyInstrument::Mode Mode(std::string uv, std::string lens, std::string plate, std::string flags) {
  TamberlyInstrument::Mode m;
  m.uv = std::move(uv);
  m.lens = std::move(lens);
  m.plate = std::move(plate);
  m.flags = std::move(flags);
  return m;
}

class TamberlyDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.1);
    ASSERT_TRUE(model.Create("COM6"));
    model.Line().SetBaud(0);
    model.SetMode(0, Mode("0001", "06D6", "06D6", "100"));
    model.SetMode(5, Mode("0002", "03E8", "06D6", "111"));
    model.SetCurrentSlot(0);
    ui->SetPatience(2000);
  }
  void TearDown() override {
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    plat::SetTimeScale(0);
  }
  void EnterSerial() {
    ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, "QZ12345");
    ui->Ok(IDD_SERIAL_NUMBER);
  }
  static int Initialize(const LoadedDriver& d) {
    char port[] = "COM6";
    d.CallText("SetPort", port);
    return d.Call("InitializeDriver");
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  TamberlyInstrument model;
};

TEST_F(TamberlyDriver, LoadAndUnloadStayOffTheLineAndTheStoredModeIsSelectedAtTheFirstConnection) {
  std::size_t bytesBeforeUnload = 0;
  std::string iniPath;
  {
    LoadedDriver d(TAMBERLY_DRIVER, {{"STANDARDIZATION_MODE", "0005"},
                                     {"STANDARDIZATION_UV", "0002"},
                                     {"STANDARDIZATION_SPOT_SIZE", "03E8"},
                                     {"STANDARDIZATION_PORT_PLATE", "06D6"}});
    ASSERT_TRUE(d.Loaded());
    EXPECT_TRUE(model.Line().Peer().Received().empty());

    EnterSerial();
    ASSERT_EQ(Initialize(d), 0);
    EXPECT_EQ(model.CurrentSlot(), 5);  // standardized: no calibration question
    EXPECT_EQ(d.Text("GetSerialNumber"), "QZ12345");

    double data[40];
    std::fill(std::begin(data), std::end(data), -1.0);
    ASSERT_EQ(d.Measure(data), 0);
    EXPECT_GT(data[2], 0.0);
    EXPECT_EQ(data[19], 0.0);
    EXPECT_EQ(data[20], -1.0);  // 20 values announced, 20 written
    EXPECT_EQ(model.Measurements(), 1);
    model.Line().WaitIdle();
    bytesBeforeUnload = model.Line().Peer().Received().size();
    iniPath = d.IniPath();
  }
  model.Line().WaitIdle();
  EXPECT_EQ(model.Line().Peer().Received().size(), bytesBeforeUnload);
  // The last record known went to the file.
  EXPECT_EQ(plat::profile::GetString("MAIN", "STANDARDIZATION_MODE", "", iniPath), "0005");
  EXPECT_EQ(plat::profile::GetString("MAIN", "STANDARDIZATION_SPOT_SIZE", "", iniPath), "03E8");
}

// With no serial number stored, IsValidInstrument asks the operator for one
// through the module's own EnterSerialNumber export, without the line.
TEST_F(TamberlyDriver, IsValidInstrumentAsksForTheSerialNumber) {
  LoadedDriver d(TAMBERLY_DRIVER);
  ASSERT_TRUE(d.Loaded());
  ASSERT_NE(d.Find("EnterSerialNumber"), nullptr);
  ui->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, "qz4711");
  ui->Ok(IDD_SERIAL_NUMBER);
  EXPECT_EQ(d.Call("IsValidInstrument"), 1);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(d.Text("GetSerialNumber"), "QZ4711");
  // Stored now: asked no more.
  EXPECT_EQ(d.Call("IsValidInstrument"), 1);
  EXPECT_TRUE(model.Line().Peer().Received().empty());
}

TEST_F(TamberlyDriver, NotCalibratedMeasurementIsRefusedWithoutAMeasurement) {
  LoadedDriver d(TAMBERLY_DRIVER);
  ASSERT_TRUE(d.Loaded());
  EnterSerial();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ui->AnswerMessageBox("E-102", IDCANCEL);
  ASSERT_EQ(Initialize(d), 0);
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  double data[40];
  std::fill(std::begin(data), std::end(data), 4.0);
  EXPECT_EQ(d.Measure(data), 101);
  EXPECT_EQ(model.Measurements(), 0);
  EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == 4.0; }));
}

// A real instrument whose mode is not standardized, an emulated calibration
// and measurement in the same load, the real instrument again: it is still
// not calibrated, and no measurement is asked of it.
TEST_F(TamberlyDriver, AnEmulationLeavesTheRealInstrumentNotCalibrated) {
  LoadedDriver d(TAMBERLY_DRIVER);
  ASSERT_TRUE(d.Loaded());
  EnterSerial();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ui->AnswerMessageBox("E-102", IDCANCEL);
  ASSERT_EQ(Initialize(d), 0);
  d.Call("SetEmulationMode", 1);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  ui->AnswerMessageBox("Black Glass", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("PerformCalibration"), 0);
  double data[40];
  ASSERT_EQ(d.Measure(data), 0);
  d.Call("SetEmulationMode", 0);
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::fill(std::begin(data), std::end(data), 4.0);
  EXPECT_EQ(d.Measure(data), 101);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(model.Measurements(), 0);
  EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == 4.0; }));
}

TEST_F(TamberlyDriver, ProfilingQuestionTextsStayInTheirBuffer) {
  model.SetPlate("03E8");
  model.SetMode(0, Mode("0001", "03E8", "03E8", "111"));
  LoadedDriver d(TAMBERLY_DRIVER);
  ASSERT_TRUE(d.Loaded());
  EnterSerial();
  ASSERT_EQ(Initialize(d), 0);
  auto isConfigured = d.Get<int (*)(int*, char*)>("IsConfiguredToProfile");
  ASSERT_NE(isConfigured, nullptr);
  char text[400];
  std::memset(text, '#', sizeof text);
  int out = 7;
  EXPECT_EQ(isConfigured(&out, text), 0);
  EXPECT_EQ(out, 0);  // not configured, and said so
  EXPECT_EQ(std::string(text).rfind("Calvento requires the 1.75 inch port plate", 0), 0u);
  EXPECT_LE(std::strlen(text), 255u);
  EXPECT_EQ(text[300], '#');
  EXPECT_EQ(isConfigured(&out, nullptr), 0);  // no buffer: nothing written
}

// In emulation the question answers the caller's out value as well.
TEST_F(TamberlyDriver, ProfilingQuestionInEmulationSetsItsAnswer) {
  LoadedDriver d(TAMBERLY_DRIVER, {{"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  EnterSerial();
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  auto isConfigured = d.Get<int (*)(int*, char*)>("IsConfiguredToProfile");
  char text[400] = {};
  int out = 7;
  isConfigured(&out, text);
  EXPECT_TRUE(out == 0 || out == 1) << out;
  EXPECT_TRUE(ui->WaitIdle());
}

// The standardization registers the real instrument left in [MAIN] (slot 7,
// calibrated UV, 1.000 inch lens and plate) through a session that must not
// change them: an emulated one, and a real one whose instrument answers
// garbage of the right length (no whole record, the calibration fails).
// Connect, calibrate, measure, close and unload: the file byte for byte.
TEST_F(TamberlyDriver, OnlyAWholeRealRecordReachesTheStoredRegisters) {
  const struct {
    const char* name;
    bool emulated;
  } rows[] = {{"emulated", true}, {"garbage replies", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<LoadedDriver::Setting> settings = {{"STANDARDIZATION_MODE", "0007"},
                                                   {"STANDARDIZATION_UV", "0001"},
                                                   {"STANDARDIZATION_SPOT_SIZE", "03E8"},
                                                   {"STANDARDIZATION_PORT_PLATE", "03E8"},
                                                   {"PORT", "COM6"},
                                                   {"EMULATION_MODE", row.emulated ? "1" : "0"}};
    model.Line().Peer().SetGarbage(!row.emulated);
    std::string iniPath, before;
    {
      LoadedDriver d(TAMBERLY_DRIVER, settings);
      ASSERT_TRUE(d.Loaded());
      iniPath = d.IniPath();
      std::ifstream in(iniPath, std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      EnterSerial();
      if (row.emulated) {
        ui->AnswerMessageBox("Black Glass", IDOK);
        ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
      } else {
        for (int i = 0; i < 3; ++i) ui->AnswerMessageBox("enable emulation mode", IDNO);
        ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
      }
      EXPECT_EQ(d.Call("InitializeDriver") == 0, row.emulated);
      EXPECT_EQ(d.Call("PerformCalibration") == 0, row.emulated);
      double data[40] = {};
      EXPECT_EQ(d.Measure(data) == 0, row.emulated);
      d.ReadHead(19, nullptr, nullptr, nullptr);
      EXPECT_TRUE(ui->WaitIdle());
    }
    std::ifstream in(iniPath, std::ios::binary);
    const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(after, before);
    EXPECT_EQ(plat::profile::GetString("MAIN", "STANDARDIZATION_MODE", "", iniPath), "0007");
    EXPECT_EQ(plat::profile::GetString("MAIN", "STANDARDIZATION_PORT_PLATE", "", iniPath), "03E8");
  }
  model.Line().Peer().SetGarbage(false);
}

}  // namespace
