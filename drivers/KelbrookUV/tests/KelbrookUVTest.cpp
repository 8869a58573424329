// The KelbrookUV module, loaded as an application loads it, against the UV
// instrument model over a pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "KelwynModel.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "Gen3ExportNames.h"
#include "ProfilerSetup.h"
#include "SentWithRetries.h"
#include "V68TestSupport.h"
#include "V68Protocol.h"

// Drives the loaded module through ReadHead and its other exports and checks both ends of the
// conversation. Op returns the result and text an application would see, while the model keeps the
// commands it received and its own status. Answers for message boxes are queued before the call
// that shows them, and boxes without an answer are collected in `unexpected`. Most tests start
// from Connected, so their command log holds only the traffic of the operation under test.
void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::KelwynModel;
using hubrix::test::LoadedDriver;
using hubrix::test::SentWithRetries;

// A command is written again when its reply comes after the time limit (50 ms
// under the test's clock, which a loaded machine can reach): up to 5 tries of
// the driver, each of 3 writes of the port.
constexpr int kTries = 5 * 3;

// The operation numbers that ReadHead switches on.
constexpr int kCommInit = 0, kCommCalibrate = 6, kCommMeasure = 8, kCommBlackCal = 22, kCommInstrStatus = 89,
              kCommWhiteCal = 123, kSpecularIncluded = 49, kSpecularExcluded = 50;

// The order of the members counts: the lambda in `ui` writes to `unexpected`, which must therefore
// be built before it and destroyed after it.
class KelbrookUV : public ::testing::Test {
 protected:
  void SetUp() override {
    // One hundredth of real time: the driver's 5000 ms limit becomes 50 ms and its 15000 ms limit
    // 150 ms, so tests with a silent instrument finish quickly.
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    model.SetSerialNumber("SU1234");
    ui->SetPatience(300);
  }
  // Restored so that the next test does not inherit the shortened clock.
  void TearDown() override { plat::SetTimeScale(0); }
  // PORT goes in ahead of the caller's settings, so each test names only what differs. A failed
  // load is reported with EXPECT, and the driver object is returned all the same.
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.insert(main.begin(), {"PORT", "COM3"});
    auto driver = std::make_unique<LoadedDriver>(KELBROOKUV_MODULE, main);
    EXPECT_TRUE(driver->Loaded()) << plat::LastModuleError();
    return driver;
  }
  int Op(LoadedDriver& d, int operation, std::string* text = nullptr, double* data = nullptr) {
    // Zeroed, so an operation that writes no status yields an empty text instead of leftover
    // bytes.
    char buffer[2048] = {};
    const int result = d.ReadHead(operation, data, nullptr, buffer);
    if (text != nullptr) *text = buffer;
    return result;
  }
  // Connected to a calibrated instrument, the log cleared.
  std::unique_ptr<LoadedDriver> Connected(std::vector<LoadedDriver::Setting> main = {}) {
    // Must come before the connection: with both calibration digits '1' the driver asks no
    // question at connect time, and no answers have to be queued.
    model.SetStatus("1100000000000000");
    auto d = Load(std::move(main));
    EXPECT_EQ(Op(*d, kCommInit), 0);
    // Drops the commands of the connection, so tests can compare the log from its beginning.
    model.ClearLog();
    return d;
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  KelwynModel model{KelwynModel::Variant::kUV};
};

TEST_F(KelbrookUV, ConnectsCalibratesWhiteAndBlackAndMeasures) {
  // The first "R" is answered as busy, which makes QuerySerialNumber send it a second time; hence
  // "RR" in the expected log.
  model.SetBusyReads(1);
  auto d = Load();
  std::string text;
  ui->AnswerMessageBox("not calibrated for the current position", IDYES);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  ASSERT_EQ(Op(*d, kCommInit, &text), 0);
  EXPECT_EQ(text, "SU1234");
  // Busy once, the serial number, the status, the check's status; the
  // calibration: readiness,
  // "C", status; readiness, "B", status.
  EXPECT_TRUE(SentWithRetries(model.Commands(), "RRSS" "SCS" "SBS", kTries));
  EXPECT_EQ(model.Status(), "1100000000000000");

  KelwynModel::Values v = KelwynModel::DefaultMeasurement();
  // A zero reading must come back as 0.00001, not as 0.
  v[2] = 0.0;
  model.SetMeasurement(v);
  model.ClearLog();
  double data[40];
  EXPECT_EQ(Op(*d, kCommMeasure, &text, data), 0);
  EXPECT_EQ(text, "CRIILL");
  // The two status reads have different callers: the first "S" is the calibration check of
  // Measure, the second the readiness wait before "M".
  EXPECT_TRUE(SentWithRetries(model.Commands(), "SSM", kTries));
  EXPECT_DOUBLE_EQ(data[2], 0.00001);
  for (int i = 3; i < 40; ++i) EXPECT_NEAR(data[i], v[i] / 100.0, 0.00006) << i;
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, WhiteRefusedWithTheFilterInAsksToRetry) {
  auto d = Connected();
  // Position 4 '1' in the status read after "C" is what makes RunWhiteCalibration ask about the
  // filter. Answering No ends the loop, so "C" is sent once.
  model.SetStatusChar(4, '1');
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("UV Filter position is not in the correct position", IDNO);
  std::string text;
  EXPECT_EQ(Op(*d, kCommWhiteCal, &text), 101);
  EXPECT_TRUE(SentWithRetries(model.Commands(), "SCS", kTries));
  EXPECT_TRUE(unexpected.empty());

  // With the filter out a refused white fails at once.
  model.SetStatus("0000000000000000");
  // The new status has '0' in position 4, so no filter question may appear. None is queued, and
  // one that did appear would be found in `unexpected`.
  model.SetWhiteFailure(true);
  model.ClearLog();
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(Op(*d, kCommWhiteCal, &text), 101);
  EXPECT_TRUE(SentWithRetries(model.Commands(), "SCS", kTries));
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, BlackInTransmissionIsRefusedWithoutTraffic) {
  auto d = Connected();
  model.SetStatus("1110000000000000");
  // The driver decides from the digits it has stored, so the model's change to transmission mode
  // must first be read. Without this call the old "1100000000000000" would let the black
  // calibration go ahead.
  ASSERT_EQ(Op(*d, kCommInstrStatus), 0);
  model.ClearLog();
  std::string text;
  EXPECT_EQ(Op(*d, kCommBlackCal, &text), 1);
  EXPECT_EQ(model.Commands(), "");
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, BlackFailureShowsItsTextAndAsksToRetry) {
  auto d = Connected();
  // White still succeeds; black then leaves '8' in position 1, which brings the 5% text before the
  // retry question.
  model.SetBlackFailure(true);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  ui->AnswerMessageBox("Black levels exceed 5%", IDOK);
  ui->AnswerMessageBox("failed to calibrate", IDNO);
  std::string text;
  // RunBlackCalibration gives 2 here, but the full calibration returns 1 once the retry is
  // declined.
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 1);
  EXPECT_EQ(text, "XRIILL");
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, SpecularSwitching) {
  auto d = Connected();
  std::string text;
  EXPECT_EQ(Op(*d, kSpecularExcluded, &text), 0);
  EXPECT_EQ(text, "DREILL");
  EXPECT_EQ(model.Status()[3], '1');
  EXPECT_EQ(Op(*d, kSpecularIncluded, &text), 0);
  EXPECT_EQ(text, "CRIILL");
  // No "S" appears, because the reply to "K" or "J" already carries the new status.
  EXPECT_TRUE(SentWithRetries(model.Commands(), "KJ", kTries));
}

TEST_F(KelbrookUV, ASilentStatusReadIs119AndKeepsTheStatus) {
  auto d = Connected();
  model.SetSilent(true);
  std::string text;
  EXPECT_EQ(Op(*d, kCommInstrStatus, &text), 119);
  // The failed read stored nothing, so the text is still the status read while connecting.
  EXPECT_EQ(text, "1100000000000000");
  // The status page's read makes one try of three attempts.
  EXPECT_EQ(model.Commands(), "SSS");
}

TEST_F(KelbrookUV, ADeadLineDoesNotConnect) {
  model.SetSilent(true);
  auto d = Load();
  // The silent serial number query passes, and the 119 comes from the status read after it.
  EXPECT_EQ(Op(*d, kCommInit), 119);
  // The offer of emulation mode has no queued answer, so it is recorded here as the one unexpected
  // box.
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("enable emulation mode"), std::string::npos);
  std::string text;
  EXPECT_EQ(Op(*d, kCommInstrStatus, &text), 119);  // connects first, again in vain
  // No status was ever stored, so the text is the default the driver starts with.
  EXPECT_EQ(text, hubrix::v68::kDefaultRawStatus);
}

TEST_F(KelbrookUV, MeasurementFaults) {
  auto d = Connected();
  struct Case {
    const char* name;
    const char* status;
    bool noFlash;
    int result;
  };
  const Case cases[] = {
      {"black not calibrated", "1000000000000000", false, 100},
      {"no flash", "1100000000000000", true, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.SetStatus(c.status);
    model.SetNoFlash(c.noFlash);
    double data[40];
    // 5.0 marks untouched elements: all 40 must still be there afterwards, which shows that a
    // failed measurement writes no values.
    std::fill(std::begin(data), std::end(data), 5.0);
    std::string text;
    // "Not calibrated" is asked first when the status says so: declined.
    ui->AnswerMessageBox("not calibrated for the current position", IDNO);
    const int result = Op(*d, kCommMeasure, &text, data);
    // Only the no-flash case gets as far as "M". With black uncalibrated, Measure asks first, and
    // the declined question gives 101 before MeasureSample could return its 100.
    if (std::string(c.status) == "1100000000000000") {
      EXPECT_EQ(result, c.result);
    } else {
      EXPECT_EQ(result, 101);
    }
    EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
    ui->ClearLog();
  }
}

TEST_F(KelbrookUV, AdjustUVChannels) {
  auto d = Connected();
  auto adjust = d->Get<int (*)(double*)>("AdjustUVChannels");
  ASSERT_NE(adjust, nullptr);
  struct Case {
    char uv;
    double expected;
  };
  // Only '1' changes the data; '2' is treated like '0' and keeps 0.5.
  for (const Case& c : {Case{'1', 0.001}, Case{'0', 0.5}, Case{'2', 0.5}}) {
    SCOPED_TRACE(c.uv);
    std::string status = "1100000000000000";
    status[4] = c.uv;
    model.SetStatus(status);
    // Brings the model's position 4 into the driver, since AdjustUVChannels reads the stored
    // digits and sends nothing.
    ASSERT_EQ(Op(*d, kCommInstrStatus), 0);
    double data[40];
    std::fill(std::begin(data), std::end(data), 0.5);
    EXPECT_EQ(adjust(data), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(data[i], c.expected);
    // The 36 values from 400 nm upward must be unchanged.
    EXPECT_EQ(std::count(data + 4, data + 40, 0.5), 36);
  }
  EXPECT_EQ(adjust(nullptr), 0);
}

// The third page: the Ganz/Griesser parameters of [MAIN], written at OK.
TEST_F(KelbrookUV, GanzGriesserPage) {
  auto d = Connected();
  auto panel = d->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  // The operator's actions are queued first because panel() returns only when the sheet is closed.
  // Pages count from 0, so 2 is the third page.
  ui->SelectPage(107, 2);
  ui->SetText(3000, 3001, "20.5");
  ui->SetText(3000, 3010, "70.125");
  ui->Ok(3000);
  EXPECT_EQ(panel(), IDOK);
  EXPECT_TRUE(ui->WaitIdle());
  // The values are written with four decimals: "20.5" becomes "20.5000".
  EXPECT_EQ(d->Ini("MAIN", "PHI"), "20.5000");
  EXPECT_EQ(d->Ini("MAIN", "k"), "70.1250");
  EXPECT_TRUE(unexpected.empty());
}

// Only OK hands the sheet's Calvento switch to the driver: Cancel keeps it
// (the next sheet opens with the profile enabled), OK takes it off.
TEST_F(KelbrookUV, CalventoSwitchOnOkOnly) {
  hubrix::sim::ProfileFileContents profile;
  // The same serial number as the model's, so that the profile belongs to the connected
  // instrument.
  profile.serial = "SU1234";
  ASSERT_TRUE(hubrix::sim::InstallProfile(profile, "C:\\profiles\\SU1234.pro"));
  std::string ini;
  {
    auto d = Connected({{"CALVENTO_STATE", "1"}});
    // Copied out because the driver is unloaded at the end of this block and the file is read
    // after that.
    ini = d->IniPath();
    auto panel = d->Get<int (*)()>("ControlPanel");
    ASSERT_NE(panel, nullptr);
    // Cancel has to come first. The OK round then opens with "Calvento is enabled" only if the
    // cancelled sheet left the switch alone.
    for (const int button : {IDCANCEL, IDOK}) {
      ui->ClearLog();
      ui->SelectPage(107, 1);
      ui->Check(7510, 3001, false);
      if (button == IDOK) ui->Ok(7510);
      else ui->Cancel(7510);
      EXPECT_EQ(panel(), button);
      EXPECT_TRUE(ui->WaitIdle());
      EXPECT_TRUE(ui->LogContains("Calvento is enabled")) << button;
    }
  }
  EXPECT_EQ(plat::profile::GetString("MAIN", "CALVENTO_STATE", "", ini), "0");
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, NullPointersAreNeverFollowed) {
  auto d = Connected();
  // The test passes if no call crashes; results are not compared, since several operations fail or
  // ask questions here. 124 lies above the range ReadHead handles and takes its early return.
  for (int operation : {0, 1, 2, 3, 4, 6, 8, 19, 20, 21, 22, 23, 29, 49, 50, 84, 85, 89, 123, 124}) {
    SCOPED_TRACE(operation);
    d->ReadHead(operation, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(d->Get<int (*)(double*)>("AdjustUVChannels")(nullptr), 0);
}

TEST_F(KelbrookUV, ExportsTheSetAndAdjustUVChannels) {
  auto expected = hubrix::test::Gen3ExportNames();
  expected.push_back("AdjustUVChannels");
  // Counted in the vector, before the set below would hide a name listed twice.
  EXPECT_EQ(expected.size(), 149u);
  EXPECT_EQ(hubrix::test::PlainExportedFunctions(KELBROOKUV_MODULE),
            std::set<std::string>(expected.begin(), expected.end()));
  auto d = Load();
  for (const auto& name : expected) EXPECT_NE(d->Find(name.c_str()), nullptr) << name;
  for (const char* absent : {"DecipherErrorMessage", "EnterSerialNumber"}) EXPECT_EQ(d->Find(absent), nullptr) << absent;
}

// The measurement export runs AdjustUVChannels, found by its plain name.
TEST_F(KelbrookUV, MeasurementExportAdjustsTheUVChannels) {
  // Positions 0 and 1 are '1', so no calibration question gets in the way of the measurement.
  model.SetStatus("1100100000000000");  // UV filter excluded
  auto d = Load();
  ASSERT_EQ(d->Call("InitializeDriver"), 0);
  // Starts at zero, so each 0.001 found later must have been written by the export.
  double data[40] = {};
  EXPECT_EQ(d->Measure(data), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data[i], 0.001) << i;
  // Index 4 is the first channel the adjustment leaves as measured.
  EXPECT_NEAR(data[4], KelwynModel::DefaultMeasurement()[4] / 100.0, 0.00006);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(KelbrookUV, EmulationAnswersFromTheSimulator) {
  auto d = Load({{"EMULATION_MODE", "1"}});
  std::string text;
  // The simulator starts uncalibrated, so connecting asks. Declining does not prevent the
  // connection, and the calibration is then run separately below.
  ui->AnswerMessageBox("not calibrated for the current position", IDNO);
  EXPECT_EQ(Op(*d, kCommInit, &text), 0);
  EXPECT_EQ(text, "XA0691");
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  EXPECT_EQ(Op(*d, kCommCalibrate, &text), 0);
  EXPECT_EQ(text, "CRIILL");
  hubrix::test::ExpectCannedCycle([&](double* data) { return Op(*d, kCommMeasure, &text, data); });
  // The specular commands of the driver are the simulator's too.
  EXPECT_EQ(Op(*d, kSpecularExcluded, &text), 0);
  EXPECT_EQ(text, "DREILL");
  EXPECT_EQ(Op(*d, kSpecularIncluded, &text), 0);
  // The firmware version ("v") is not the simulator's: told, and 1.
  ui->AnswerMessageBox("unknown command was received in the spectrophotometer simulator:\r\rv", IDOK);
  char version[256] = {};
  EXPECT_EQ(d->CallText("GetFirmwareVersion", version), 1);
  EXPECT_TRUE(ui->WaitIdle());
  // Nothing may have reached the model on the serial line during the whole emulated session.
  EXPECT_EQ(model.Commands(), "");
  plat::serial::Port probe;
  // Opening the port from here shows that the emulating driver does not hold it.
  EXPECT_TRUE(probe.Open("COM3"));
  EXPECT_TRUE(unexpected.empty());
}

// The status page: the digits with the UV driver's calibration rule, the
// serial number in its own field, the specular buttons.
TEST_F(KelbrookUV, StatusPageButtonsSwitchTheSpecularComponent) {
  auto d = Connected();
  auto panel = d->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  // Changed only after connecting with a calibrated status, so the page can show "Uncalibrated"
  // only if it reads the instrument itself.
  model.SetStatus("1000000000000000");  // white only: not calibrated here
  ui->SelectPage(107, 1);
  // The specular excluded button: it runs operation 50, whose "K" turns position 3 to '1', as the
  // status checked below shows.
  ui->Click(7510, 2031);
  ui->Cancel(7510);
  EXPECT_EQ(panel(), IDCANCEL);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(model.Status(), "1001000000000000");
  const std::string log = ui->LogText();
  EXPECT_NE(log.find("Uncalibrated"), std::string::npos) << log;
  EXPECT_NE(log.find("SU1234"), std::string::npos) << log;
  // The page's status reads (one try each), the "K" of the button.
  const std::string commands = model.Commands();
  EXPECT_NE(commands.find('K'), std::string::npos) << commands;
  EXPECT_EQ(commands.find_first_not_of("SK"), std::string::npos) << commands;
  EXPECT_TRUE(unexpected.empty());
}

}  // namespace
