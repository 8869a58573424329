// The Kelwyn module, loaded as an application loads it, against the
// instrument model over a pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "KelwynModel.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "ShownSheet.h"
#include "SentWithRetries.h"
#include "TestHome.h"
#include "Gen3ExportNames.h"
#include "V68TestSupport.h"
#include "V68Protocol.h"

void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::KelwynModel;
using hubrix::test::LoadedDriver;
using hubrix::test::SentWithRetries;

// A command is written again when its reply comes after the time limit (100
// ms under the test's clock, which a loaded machine can reach): up to 3 tries
// of the driver, each of 3 writes of the port.
constexpr int kTries = 3 * 3;

constexpr int kCommInit = 0, kCommReset = 1, kCommStatus = 2, kCommCalibrate = 6, kCommMeasure = 8,
              kCommClose = 19, kCommInstrStatus = 89;

class Kelwyn : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ui->SetPatience(300);
  }
  void TearDown() override { plat::SetTimeScale(0); }
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.insert(main.begin(), {"PORT", "COM3"});
    auto driver = std::make_unique<LoadedDriver>(KELWYN_MODULE, main);
    EXPECT_TRUE(driver->Loaded()) << plat::LastModuleError();
    return driver;
  }
  int Op(LoadedDriver& d, int operation, std::string* text = nullptr, double* data = nullptr) {
    char buffer[2048] = {};
    const int result = d.ReadHead(operation, data, nullptr, buffer);
    if (text != nullptr) *text = buffer;
    return result;
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  KelwynModel model;
};

// A calibration that fails on an instrument still holding an earlier one
// leaves the instrument's expiry record as it was.
TEST_F(Kelwyn, AFailedCalibrationKeepsTheRecord) {
  model.SetSerialNumber("CB4711");
  model.SetStatus("1101000000000000");
  auto d = Load();
  ASSERT_EQ(d->Call("InitializeDriver"), 0);
  const std::string file = (std::filesystem::path(d->IniPath()).parent_path() / "CB4711.INI").string();
  const std::string before = plat::profile::GetString("CALIBRATION", "EXPIRATION", "<none>", file);
  ASSERT_NE(before, "<none>");
  model.SetSilent(true);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("E-101 Instrument is not calibrated!", IDNO);
  EXPECT_EQ(d->Call("PerformCalibration"), 1);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(plat::profile::GetString("CALIBRATION", "EXPIRATION", "<none>", file), before);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, ConnectsCalibratesAndMeasures) {
  auto d = Load();
  model.SetSerialNumber("CB4711");
  std::string text;
  // Uncalibrated at connection: the operator declines the offer.
  ui->AnswerMessageBox("not calibrated for the current position", IDNO);
  ASSERT_EQ(Op(*d, kCommInit, &text), 0);
  EXPECT_EQ(text, "CB4711");
  // Before the first connection the channel had no port: only the
  // connection's own commands reached the line.
  EXPECT_TRUE(SentWithRetries(model.Commands(), "v1RSS", kTries));  // the offer reads the status again

  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  model.ClearLog();
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 0);
  EXPECT_EQ(text, "CRIILL");
  EXPECT_TRUE(SentWithRetries(model.Commands(), "v1SSCSS", kTries));  // refresh, readiness, C, S, check

  KelwynModel::Values v = KelwynModel::DefaultMeasurement();
  v[0] = 0.0;    // floored to 0.001 %
  v[1] = -2.5;   // floored as well
  v[39] = 99.99;
  model.SetMeasurement(v);
  double data[40];
  std::fill(std::begin(data), std::end(data), -1.0);
  EXPECT_EQ(Op(*d, kCommMeasure, &text, data), 0);
  EXPECT_EQ(text, "CRIILL");
  EXPECT_DOUBLE_EQ(data[0], 0.001 * 0.01);
  EXPECT_DOUBLE_EQ(data[1], 0.001 * 0.01);
  for (int i = 2; i < 40; ++i) EXPECT_NEAR(data[i], v[i] / 100.0, 0.00006) << i;
  EXPECT_TRUE(unexpected.empty());
}

// Connected to a calibrated instrument, the log cleared.
class KelwynConnected : public Kelwyn {
 protected:
  void SetUp() override {
    Kelwyn::SetUp();
    if (HasFatalFailure()) return;
    model.SetStatus("1100000000000000");
    driver = Load();
    ASSERT_EQ(Op(*driver, kCommInit), 0);
    model.ClearLog();
  }
  std::unique_ptr<LoadedDriver> driver;
};

TEST_F(KelwynConnected, LineFaults) {
  struct Case {
    const char* name;
    void (*fault)(KelwynModel&);
    int operation;
    int result;
  };
  const Case cases[] = {
      {"echo then answer: status", [](KelwynModel& m) { m.SetEcho(true); }, kCommInstrStatus, 110},
      {"echo then answer: measurement", [](KelwynModel& m) { m.SetEcho(true); }, kCommMeasure, 110},
      {"five-character serial", [](KelwynModel& m) { m.SetSerialNumber("CB123"); }, kCommReset, 112},
      {"status of 15 digits", [](KelwynModel& m) { m.SetStatus("110000000000000"); }, kCommInstrStatus, 102},
      {"silent serial read", [](KelwynModel& m) { m.SetSilent(true); }, kCommReset, 119},
      // A silent instrument reads as uncalibrated, successfully.
      {"silent status read", [](KelwynModel& m) { m.SetSilent(true); }, kCommInstrStatus, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(model);
    std::string text = "untouched";
    EXPECT_EQ(Op(*driver, c.operation, &text), c.result);
    model.SetEcho(false);
    model.SetSilent(false);
    model.SetSerialNumber("CB1234");
    model.SetStatus("1100000000000000");
    ASSERT_TRUE(model.Peer().WaitIdle());
  }
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelwynConnected, ASilentLineIs119AfterThreeTriesOfThreeAttempts) {
  model.SetSilent(true);
  char serial[40] = {};
  std::strcpy(serial, "before");
  EXPECT_EQ(Op(*driver, kCommReset), 119);
  // "v" and "1" first, each nine times, then "R" nine times.
  EXPECT_EQ(model.Commands(), std::string(9, 'v') + std::string(9, '1') + std::string(9, 'R'));
  std::string text;
  EXPECT_EQ(Op(*driver, kCommInstrStatus, &text), 0);
  EXPECT_EQ(text, hubrix::v68::kDefaultRawStatus);
}

TEST_F(KelwynConnected, LowFlashVoltageIs118AfterFiveTries) {
  model.SetLowFlash(true);
  ui->AnswerMessageBox("voltage is too low", IDOK);
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  const std::uint32_t start = plat::TickCount();
  EXPECT_EQ(Op(*driver, kCommMeasure, nullptr, data), 118);
  // Five status reads, each followed by the instrument's 1500 ms.
  EXPECT_GE(plat::TickCount() - start, 5u * 1500u);
  EXPECT_TRUE(SentWithRetries(model.Commands(), "v1SSSSS", kTries));
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, AMeasurementWhileUncalibratedIs101AndLeavesTheData) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kCommInit), 0);  // the calibration offer defaults to No
  unexpected.clear();
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  model.ClearLog();
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  std::string text;
  EXPECT_EQ(Op(*d, kCommMeasure, &text, data), 101);
  EXPECT_EQ(text, "XRIILL");
  EXPECT_TRUE(SentWithRetries(model.Commands(), "v1", kTries));  // no "M"
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, CalibrateAfterAFailedStatusRefreshFails) {
  model.SetStatus("1100000000000000");
  auto d = Load();
  ASSERT_EQ(Op(*d, kCommInit), 0);
  model.SetEcho(true);
  model.ClearLog();
  std::string text;
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 1);
  EXPECT_EQ(model.Commands().find('C'), std::string::npos);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, CalibrationOnASilentLineAsksToRetry) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kCommInit), 0);
  unexpected.clear();
  model.SetSilent(true);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("E-101 Instrument is not calibrated!", IDNO);
  std::string text;
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 1);
  EXPECT_EQ(text, "XRIILL");
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, AFailedConnectionClosesAPortHeldOpen) {
  model.SetSilent(true);
  auto d = Load({{"HOLD_PORT_OPEN", "1"}});
  EXPECT_EQ(Op(*d, kCommInit), 119);
  ASSERT_EQ(unexpected.size(), 1u);  // the emulation offer, declined
  EXPECT_NE(unexpected[0].find("enable emulation mode"), std::string::npos);
  plat::serial::Port probe;
  EXPECT_TRUE(probe.Open("COM3"));
}

TEST_F(Kelwyn, ThePortHeldOpenClosesAtUnload) {
  model.SetStatus("1100000000000000");
  {
    auto d = Load({{"HOLD_PORT_OPEN", "1"}});
    ASSERT_EQ(Op(*d, kCommInit), 0);
    plat::serial::Port probe;
    EXPECT_FALSE(probe.Open("COM3"));
  }
  plat::serial::Port probe;
  EXPECT_TRUE(probe.Open("COM3"));
}

// An uncalibrated real instrument, an emulated calibration in the same
// load, the real instrument again: it is still the uncalibrated one (101,
// no measurement asked of it).
TEST_F(Kelwyn, AnEmulatedCalibrationLeavesTheRealInstrumentUncalibrated) {
  auto d = Load();
  ASSERT_EQ(Op(*d, kCommInit), 0);  // the calibration offer defaults to No
  unexpected.clear();
  std::string text;
  d->Call("SetEmulationMode", 1);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(Op(*d, kCommCalibrate, &text), 0);
  EXPECT_EQ(text, "DREILL");
  d->Call("SetEmulationMode", 0);
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  model.ClearLog();
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  EXPECT_EQ(Op(*d, kCommMeasure, &text, data), 101);
  EXPECT_EQ(text, "XRIILL");
  EXPECT_EQ(model.Commands(), "v1");  // no "M"
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Kelwyn, EmulationAnswersWithoutAPort) {
  auto d = Load({{"EMULATION_MODE", "1"}});
  std::string text;
  // The emulated instrument starts uncalibrated.
  ui->AnswerMessageBox("not calibrated for the current position", IDNO);
  EXPECT_EQ(Op(*d, kCommInit, &text), 0);
  EXPECT_EQ(text, "CC0000");
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 0);
  EXPECT_EQ(text, "DREILL");
  hubrix::test::ExpectCannedCycle([&](double* data) { return Op(*d, kCommMeasure, &text, data); });
  EXPECT_EQ(model.Commands(), "");
  plat::serial::Port probe;
  EXPECT_TRUE(probe.Open("COM3"));
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, SettingsOfMain) {
  struct Case {
    const char* vsav;
    const char* holdOpen;
    const char* warnings;
    int expectedHold;
  };
  // Garbage keeps the defaults (hold-open 1).
  const Case cases[] = {{"1", "0", "3", 0}, {"x", "garbage", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdOpen);
    auto d = Load({{"VSAV", c.vsav}, {"HOLD_PORT_OPEN", c.holdOpen}, {"WARNINGS", c.warnings}});
    EXPECT_EQ(d->Ini("MAIN", "HOLD_PORT_OPEN"), std::to_string(c.expectedHold));
  }
}

TEST_F(KelwynConnected, NullPointersAreNeverFollowed) {
  for (int operation : {0, 1, 2, 3, 6, 8, 19, 20, 21, 26, 29, 84, 85, 86, 89, 4, 37}) {
    SCOPED_TRACE(operation);
    if (operation == 6) ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    driver->ReadHead(operation, nullptr, nullptr, nullptr);
  }
}

TEST_F(Kelwyn, ExportsTheSetOf148) {
  const auto expected = hubrix::test::Gen3ExportNames();
  EXPECT_EQ(expected.size(), 148u);
  EXPECT_EQ(hubrix::test::PlainExportedFunctions(KELWYN_MODULE),
            std::set<std::string>(expected.begin(), expected.end()));
  auto d = Load();
  for (const auto& name : expected) EXPECT_NE(d->Find(name.c_str()), nullptr) << name;
  for (const auto& name : hubrix::test::Gen3AbsentExportNames()) EXPECT_EQ(d->Find(name.c_str()), nullptr) << name;
}

// The main path through the exports, as an application takes it.
TEST_F(Kelwyn, ThroughTheExports) {
  model.SetSerialNumber("CB4711");
  model.SetStatus("1101000000000000");
  auto d = Load();
  ASSERT_EQ(d->Call("InitializeDriver"), 0);
  EXPECT_EQ(d->Text("GetSerialNumber"), "CB4711");
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "DREILL");

  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), 0);
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "DREILL");

  KelwynModel::Values v = KelwynModel::DefaultMeasurement();
  v[5] = 0.0;
  model.SetMeasurement(v);
  double data[40] = {};
  EXPECT_EQ(d->Measure(data), 0);
  EXPECT_DOUBLE_EQ(data[5], 0.00001);
  EXPECT_NEAR(data[20], v[20] / 100.0, 0.00006);
  EXPECT_EQ(d->Text("GetMeasurementStatus"), "DREILL");

  // Fixed answers of this framework, without traffic.
  model.ClearLog();
  char text[256] = "untouched";
  EXPECT_EQ(d->Get<int (*)(int, char*)>("GetErrorMessage")(101, text), -1);
  EXPECT_EQ(d->Call("SetLensSize", 2), 0);
  EXPECT_EQ(d->Call("SetApertureSize", 1), 0);
  EXPECT_EQ(d->Call("GetLensSize"), 0);
  EXPECT_EQ(d->Call("PerformGlossMeasurement"), -1);
  EXPECT_EQ(model.Commands(), "");
  // Reflectance only: the mode stays.
  EXPECT_EQ(d->Call("SetMode", 1), 0);
  EXPECT_EQ(d->Call("GetMode"), 0);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Kelwyn, IsConfiguredToProfileListsTheExpiryOptions) {
  struct Case {
    const char* time;
    const char* measurements;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"0", "0", 1, "untouched"},
      {"1", "0", 0, "UNCHECK calibration expiration duration option\r\n"},
      {"0", "1", 0, "UNCHECK calibration expiration measurements option\r\n"},
      {"1", "1", 0,
       "UNCHECK calibration expiration measurements option\r\nUNCHECK calibration expiration duration option\r\n"},
  };
  model.SetStatus("1100000000000000");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + c.measurements);
    std::string ini;
    {
      auto d = Load();
      ini = d->IniPath();
      // The calibration file of the instrument's serial number.
      const std::string own = ini.substr(0, ini.rfind('/') + 1) + "CB1234.INI";
      plat::profile::WriteString("CALIBRATION", "bTIME", c.time, own);
      plat::profile::WriteString("CALIBRATION", "bMEASUREMENTS", c.measurements, own);
      ASSERT_EQ(d->Call("InitializeDriver"), 0);
      int out = 7;
      char text[512] = "untouched";
      EXPECT_EQ(d->Get<int (*)(int*, char*)>("IsConfiguredToProfile")(&out, text), c.result);
      EXPECT_EQ(out, 0);
      EXPECT_STREQ(text, c.text);
      EXPECT_EQ(d->Get<int (*)(int*, char*)>("IsConfiguredToProfile")(nullptr, nullptr), c.result);
    }
    // Nothing was changed: the options stay as they were.
    const std::string own = ini.substr(0, ini.rfind('/') + 1) + "CB1234.INI";
    EXPECT_EQ(plat::profile::GetString("CALIBRATION", "bTIME", "", own), c.time);
    EXPECT_EQ(plat::profile::GetString("CALIBRATION", "bMEASUREMENTS", "", own), c.measurements);
  }
}

// Profiling through the substitute profile object: a correction that works
// leaves IsProfiled 1; one that fails, or raises an error, leaves it 0, the
// measurement still 0 and nothing shown to the operator.
TEST_F(Kelwyn, ProfilesEveryMeasurement) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  model.SetStatus("1100000000000000");
  struct Case {
    bool corrected;
    const char* fail;
    int profiled;
  };
  for (const Case& c : {Case{true, "", 1}, Case{false, "", 0}, Case{false, "CorrectSpectrum", 0}}) {
    SCOPED_TRACE(std::string(c.fail) + (c.corrected ? " corrected" : " not corrected"));
    hubrix::sim::ProfileFileContents profile;
    profile.serial = "CB1234";
    profile.gain = 50;
    profile.corrected = c.corrected;
    profile.fail = c.fail;
    ASSERT_TRUE(hubrix::sim::WriteProfileFile("C:\\profiles\\CB1234.pro", profile));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("CB1234", "C:\\profiles\\CB1234.pro"));
    auto d = Load();
    ASSERT_EQ(d->Call("InitializeDriver"), 0);
    double data[40] = {};
    EXPECT_EQ(d->Measure(data), 0);
    EXPECT_EQ(d->Call("IsProfiled"), c.profiled);
    const double raw = KelwynModel::DefaultMeasurement()[20] / 100.0;
    EXPECT_NEAR(data[20], c.corrected ? raw * 0.5 : raw, 0.0001);
  }
  EXPECT_TRUE(unexpected.empty());
}

// The status page decodes the digits the instrument reports.
TEST_F(KelwynConnected, StatusPageShowsTheDigits) {
  auto panel = driver->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  model.SetStatus("1011230000000000");  // white only, transmission, excluded, partial, small
  ui->SelectPage(107, 1);
  ui->Cancel(7510);
  EXPECT_EQ(panel(), IDCANCEL);
  EXPECT_TRUE(ui->WaitIdle());
  const std::string log = ui->LogText();
  for (const char* shown : {"Calibrated", "Transmission", "Excluded", "Partial", "Small", "Large",
                            "Communications Established", "CB1234"})
    EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
  EXPECT_TRUE(unexpected.empty());
}

// Every tab reads its own caption from the moment the sheet shows: the
// status page's is the model name before the page was ever shown.
TEST_F(KelwynConnected, StatusTabNamesTheModelBeforeItIsShown) {
  auto panel = driver->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  int result = -100;
  std::thread runner([&] { result = panel(); });
  ASSERT_TRUE(ui->WaitForDialog(107));
  ASSERT_TRUE(ui->WaitIdle());
  EXPECT_EQ(hubrix::test::ShownSheetTabs(), (std::vector<std::string>{"Calibration", "Kelwyn"}));
  ui->Cancel(107);
  runner.join();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(unexpected.empty());
}

// The control panel: Cancel takes the sheet's Calvento switch over as OK
// does; the calibration page's limits reach the settings file only at unload.
TEST_F(Kelwyn, ControlPanel) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  hubrix::sim::ProfileFileContents profile;
  profile.serial = "CB1234";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile("C:\\profiles\\CB1234.pro", profile));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("CB1234", "C:\\profiles\\CB1234.pro"));
  model.SetStatus("1100000000000000");
  std::string ini;
  {
    auto d = Load();
    ASSERT_EQ(Op(*d, kCommInit), 0);
    auto panel = d->Get<int (*)()>("ControlPanel");
    ASSERT_NE(panel, nullptr);
    ini = d->IniPath();

    // Cancel: the switch goes off.
    ui->SelectPage(107, 1);
    ui->Check(7510, 3001, false);
    ui->Cancel(7510);
    EXPECT_EQ(panel(), IDCANCEL);
    EXPECT_TRUE(ui->WaitIdle());

    // OK with new limits: the next sheet opens with the switch off; it goes
    // on again, the limits wait for unload.
    ui->ClearLog();
    ui->Check(107, 1112, true);
    ui->SetText(107, 10240, "2");
    ui->SetText(107, 10242, "30");
    ui->SelectPage(107, 1);
    ui->Check(7510, 3001, true);
    ui->Ok(7510);
    EXPECT_EQ(panel(), IDOK);
    EXPECT_TRUE(ui->WaitIdle());
    EXPECT_TRUE(ui->LogContains("Calvento has been turned off by the user.")) << ui->LogText();
    EXPECT_NE(d->Ini("CALIBRATION", "HOURS"), "2");
    EXPECT_EQ(d->Ini("MAIN", "CALVENTO_STATE"), "1");
  }
  EXPECT_EQ(plat::profile::GetString("CALIBRATION", "HOURS", "", ini), "2");
  EXPECT_EQ(plat::profile::GetString("CALIBRATION", "MINUTES", "", ini), "30");
  EXPECT_EQ(plat::profile::GetString("CALIBRATION", "bTIME", "", ini), "1");
  EXPECT_EQ(plat::profile::GetString("MAIN", "CALVENTO_STATE", "", ini), "1");
  EXPECT_TRUE(unexpected.empty());
}

}  // namespace
