// The Kelrodd driver end to end over a pseudo-terminal against the
// simulated instrument: connecting, calibrating and measuring with the
// operator's prompts answered by the script, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "KelroddModel.h"
#include "LoadedDriver.h"
#include "exports/DriverCodes.h"
#include "res/CoreResourceIds.h"

using hubrix::sim::KelroddModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM3";
constexpr double kTimeScale = 0.05;

class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2500 ms quiet times become 125 ms: room for a loaded machine's
    // scheduling delays between the model's reply and the driver's reading.
    plat::SetTimeScale(kTimeScale);
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", "0"});
    auto d = std::make_unique<LoadedDriver>(KELRODD_MODULE, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  void AnswerCalibration() {
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  }
  // Connects to the uncalibrated instrument and calibrates when asked.
  void Connect(const LoadedDriver& d) {
    ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
    AnswerCalibration();
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
  }
  int Count(const std::string& command) const {
    const auto commands = model_.Commands();
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
  }
  // Values with a few that round to 0.00, so the floor of 0.001 percent shows.
  static KelroddModel::Values TestValues() {
    KelroddModel::Values v{};
    for (int i = 0; i < KelroddModel::kValues; ++i) v[i] = std::fmod(3.17 * i + 1.5, 95.0);
    v[0] = 0.0;
    v[41] = 0.004;
    v[159] = 100.0;
    return v;
  }

  KelroddModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Line, ConnectCalibrateAndMeasure) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(model_.BlackCalibrations(), 1);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  EXPECT_EQ(d->Text("GetSerialNumber"), "KD0417");
  const auto commands = model_.Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
            (std::vector<std::string>{"v", "R", "S"}));

  AnswerCalibration();
  EXPECT_EQ(d->Call("PerformWhiteCalibration"), RESULT_OK);
  EXPECT_EQ(d->Call("PerformBlackCalibration"), RESULT_OK);
  EXPECT_EQ(model_.WhiteCalibrations(), 2);
  EXPECT_EQ(model_.BlackCalibrations(), 2);

  model_.SetMeasurement(TestValues());
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const KelroddModel::Values sent = model_.LastMeasurement();
  for (int i = 0; i < 160; ++i) EXPECT_NEAR(data[i], std::max(sent[i], 0.001) * 0.01, 1e-12) << i;
  EXPECT_DOUBLE_EQ(data[0], 0.00001);
  EXPECT_EQ(Count("M"), 1);  // the default firmware "M0.0.33-A" takes "M"
  EXPECT_TRUE(ui_->Errors().empty());
}

TEST_F(Line, OlderFirmwareMeasuresWithOneAndCr) {
  model_.SetVersion("M0.0.31-A");
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  std::vector<double> data(160);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(Count("1\r"), 1);
  EXPECT_EQ(Count("M"), 0);
}

TEST_F(Line, SingleAngleGivesTheSelectedBlock) {
  auto d = Load({{"OperationMode", "1"}, {"SelectedAngle", "2"}});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetMeasurement(TestValues());
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const KelroddModel::Values sent = model_.LastMeasurement();
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], std::max(sent[80 + i], 0.001) * 0.01, 1e-12) << i;
  EXPECT_TRUE(std::all_of(data.begin() + 40, data.end(), [](double v) { return v == -1.0; }));
}

TEST_F(Line, InitializeOnAFaultyLine) {
  struct Case {
    const char* name;
    void (*fault)(KelroddModel&);
    int result;
    bool prompted;  // connected far enough to ask for a calibration
  };
  const Case cases[] = {
      {"echo", [](KelroddModel& m) { m.SetEcho(true); }, RESULT_NO_INSTRUMENT, false},
      {"version N", [](KelroddModel& m) { m.SetVersion("N0.0.33"); }, RESULT_REQUEST_FAILED, false},
      {"busy once", [](KelroddModel& m) { m.SetBusyReplies(1); }, RESULT_OK, true},
      {"short serial", [](KelroddModel& m) { m.SetSerialNumber("KD041"); }, RESULT_BAD_SERIAL, false},
      {"status too short", [](KelroddModel& m) { m.SetStatusLine("001000000000"); }, RESULT_NO_STATUS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelroddModel model;
    model_.HangUp();
    ASSERT_TRUE(model.Create("COM7"));
    c.fault(model);
    auto d = std::make_unique<LoadedDriver>(
        KELRODD_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
    if (c.prompted) ui_->AnswerMessageBox("not calibrated for the current position", IDNO);
    EXPECT_EQ(d->Call("InitializeDriver"), c.result);
    EXPECT_TRUE(ui_->WaitIdle());
    const auto commands = model.Commands();
    if (std::string(c.name) == "version N") {
      EXPECT_EQ(commands, std::vector<std::string>(4, "v"));  // four tries, each answered
    }
    if (std::string(c.name) == "busy once") {
      EXPECT_EQ(std::count(commands.begin(), commands.end(), "R"), 2);
      EXPECT_EQ(d->Text("GetSerialNumber"), "KD0417");
    }
  }
}

TEST_F(Line, SilenceTimesOutAfterEveryAttempt) {
  plat::SetTimeScale(0.01);  // nothing answers, so nothing can come late
  model_.SetSilent(true);
  auto d = Load();
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_RETRY);
  const std::uint64_t elapsed = plat::TickCount64() - start;
  // Four tries of three attempts: 15000 ms, then 2500 ms twice.
  EXPECT_TRUE(model_.Peer().WaitReceivedCount(12));
  EXPECT_EQ(model_.Peer().Received(), std::string(12, 'v'));
  EXPECT_GE(elapsed, 4u * (15000 + 2 * 2500));
  // Below what the long quiet time on every attempt would cost (8 x 12500),
  // with most of a second of real time to spare.
  EXPECT_LT(elapsed, 4u * (15000 + 2 * 2500) + 90000);
}

TEST_F(Line, InstrumentStatusMakesOneAttemptWithTheShortQuietTime) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "1100000000000000");

  model_.SetSilent(true);
  model_.Peer().ClearLog();
  plat::SetTimeScale(0.5);  // 1.25 s of real room to tell 2500 ms from the refresh's own 5000 ms
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(d->ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, text), RESULT_RETRY);
  const std::uint64_t elapsed = plat::TickCount64() - start;
  EXPECT_EQ(model_.Peer().Received(), "S");
  EXPECT_GE(elapsed, 2500u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_STREQ(text, "1100000000000000");  // the last status, also on failure
}

TEST_F(Line, MeasurementWithoutAnswerAsksForRecalibration) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetReply(KelroddModel::kMeasure, std::string());
  ui_->AnswerMessageBox("A measurement is not possible at this time", IDOK);
  std::vector<double> data(160, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(data, std::vector<double>(160, -1.0));
  EXPECT_EQ(d->Text("GetCalibrationStatus")[0], 'X');
  EXPECT_EQ(Count("M"), 5);
  // Not calibrated now: the next measurement is refused without traffic.
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(Count("M"), 5);
  EXPECT_TRUE(ui_->WaitIdle());
}

// A measurement waits for a good flash voltage: ten status polls, each
// followed by its 1500 ms pause, then the flash-voltage result, the caller's
// array untouched.
TEST_F(Line, LowFlashVoltageEndsTheMeasurementAfterTenPolls) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetStatusChar(12, '1');
  model_.ClearLog();
  std::vector<double> data(160, -1.0);
  const std::uint64_t start = plat::TickCount64();
  EXPECT_EQ(d->Measure(data.data()), RESULT_FLASH_VOLTAGE_LOW);
  const std::uint64_t elapsed = plat::TickCount64() - start;
  std::vector<std::string> expected{"v"};
  expected.insert(expected.end(), 10, "S");
  EXPECT_EQ(model_.Commands(), expected);
  EXPECT_GE(elapsed, 10u * 1500);
  EXPECT_EQ(data, std::vector<double>(160, -1.0));
  EXPECT_EQ(model_.Measurements(), 0);
}

// Cancel in the connect dialog ends the connection with "no response".
TEST_F(Line, CancelInTheConnectDialogEndsTheConnection) {
  model_.SetSilent(true);
  auto d = Load();
  ASSERT_EQ(d->Call("SetSpare4", 1), 0);
  ui_->Click(IDD_CONNECT, IDCANCEL);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_NO_RESPONSE);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(ui_->LogContains("Attempting To Connect To Instrument..."));
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  // The attempts stopped: a silent line would have had twelve.
  EXPECT_LT(model_.Peer().Received().size(), 12u);
}

TEST_F(Line, RefusedCalibrationAsksAgainUntilDeclined) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetWhiteCalibrated(false);
  model_.SetCalibrationRefused(true, false);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
  EXPECT_EQ(d->Call("PerformWhiteCalibration"), RESULT_FAILED);
  EXPECT_EQ(model_.WhiteCalibrations(), 3);  // one at connecting, two refused
  EXPECT_EQ(d->Text("GetCalibrationStatus")[0], 'X');
  EXPECT_TRUE(ui_->WaitIdle());
}

// A port that failed to open is not given up: a new port name, or the
// same one once its device is there, connects.
TEST_F(Line, PortThatFailedToOpenIsTriedAgain) {
  auto d = std::make_unique<LoadedDriver>(KELRODD_MODULE,
                                          std::vector<LoadedDriver::Setting>{{"PORT", "COM7:"}, {"EMULATION_MODE", "0"}});
  // Timed at the real clock, so that the bound is one no loaded machine
  // reaches (at the test's scale 5000 ms would be 250 ms).
  plat::SetTimeScale(1.0);
  const std::uint32_t start = plat::TickCount();
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
  EXPECT_LT(plat::TickCount() - start, 5000u);  // nothing to wait for
  plat::SetTimeScale(kTimeScale);
  auto setPort = d->Get<int (*)(const char*)>("SetPort");
  ASSERT_EQ(setPort("COM3:"), 0);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->Text("GetSerialNumber"), "KD0417");
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  // Back to the missing port, then the device appears under that name.
  ASSERT_EQ(setPort("COM7:"), 0);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
  KelroddModel com7;
  ASSERT_TRUE(com7.Create("COM7"));
  com7.SetWhiteCalibrated(true);
  com7.SetBlackCalibrated(true);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_FALSE(com7.Commands().empty());
}

// A line that hung up (a USB adapter pulled) and came back under the same
// name, with the port held open: a call made once it is back speaks to the
// instrument; a call made while it is away fails, and the next one opens
// the port again.
TEST_F(Line, HungUpLineIsOpenedAgainWhenItComesBack) {
  struct Case {
    const char* name;
    bool backBeforeTheCall;  // else it is still away when the driver asks
  };
  const Case cases[] = {{"back before the next call", true}, {"away at the next call", false}};
  auto d = Load();  // HOLD_PORT_OPEN=1, the default
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  char text[32] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.HangUp();
    if (c.backBeforeTheCall) {
      ASSERT_TRUE(model_.Reopen());
    }
    if (c.backBeforeTheCall) {
      EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
    } else {
      EXPECT_NE(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
    }
    if (!c.backBeforeTheCall) {
      ASSERT_TRUE(model_.Reopen());
    }
    model_.ClearLog();
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
    const auto commands = model_.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "v");
    EXPECT_EQ(commands.back(), "S");
  }
  EXPECT_TRUE(ui_->WaitIdle());
}

// A calibration that does not succeed (the instrument silent at the
// calibration command or refusing it, or the operator declining) is never
// reported as done and leaves the calibration period as it was, on every
// road into it: the export, the pre-measure check and the connection.
TEST_F(Line, FailedCalibrationKeepsThePeriod) {
  using Road = hubrix::test::CalibrationRoad;
  struct Case {
    const char* name;
    Road road;
    bool silent;  // the instrument does not answer "C" (and does not calibrate)
    std::vector<std::pair<const char*, int>> answers;
    int result;   // for the connection: the connection's own result
    bool calibratedBefore = false;  // the instrument keeps an older calibration
  };
  const std::pair<const char*, int> yes{"not calibrated for the current position", IDYES};
  const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
  const std::pair<const char*, int> no{"E-101 Instrument is not calibrated", IDNO};
  const Case cases[] = {
      {"export, silent", Road::kExport, true, {white, no}, RESULT_FAILED},
      {"export, refused", Road::kExport, false, {white, no}, RESULT_FAILED},
      {"pre-measure, silent", Road::kPreMeasure, true, {yes, white, no}, RESULT_FAILED},
      {"pre-measure, refused", Road::kPreMeasure, false, {yes, white, no}, RESULT_FAILED},
      {"pre-measure, declined", Road::kPreMeasure, false,
       {{"not calibrated for the current position", IDNO}}, RESULT_FAILED},
      {"connect, silent", Road::kConnect, true, {yes, white, no}, RESULT_OK},
      {"connect, refused", Road::kConnect, false, {yes, white, no}, RESULT_OK},
      // The status line still says calibrated (the older calibration): the
      // failed one neither restarts the period nor counts as done.
      {"export, silent, calibrated before", Road::kExport, true, {white, no}, RESULT_FAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetWhiteCalibrated(c.calibratedBefore);
    model_.SetBlackCalibrated(c.calibratedBefore);
    model_.SetCalibrationRefused(true, true);
    model_.SetReply(KelroddModel::kWhite, c.silent ? std::optional<std::string>("") : std::nullopt);
    auto d = Load();
    d->SeedRunningCalibration();
    if (c.road != Road::kConnect) {
      if (!c.calibratedBefore) ui_->AnswerMessageBox("not calibrated for the current position", IDNO);
      ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
      ASSERT_TRUE(ui_->WaitIdle());
    }
    d->ExpectFailedCalibration({c.name, c.road, c.answers, c.result}, ui_.script(), c.calibratedBefore);
  }
  model_.SetReply(KelroddModel::kWhite, std::nullopt);
  model_.SetCalibrationRefused(false, false);
}

}  // namespace

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PORT the driver cannot hold (it keeps five characters) is refused as
// written: the INI keeps the user's text byte for byte through load and
// unload, connecting ends with 111 after a message naming the port, and no
// other port is opened, least of all the default COM1.
TEST(PortSetting, ANameTheDriverCannotHoldOpensNoPort) {
  plat::SetTimeScale(kTimeScale);
  KelroddModel com1, com3;
  ASSERT_TRUE(com1.Create("COM1"));
  ASSERT_TRUE(com3.Create("COM3"));
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string ini;
  {  // a first run leaves every key the driver exchanges in the INI
    LoadedDriver d(KELRODD_MODULE, {{"PORT", "COM3:"}, {"EMULATION_MODE", "0"}});
    ini = d.IniPath();
  }
  struct Case {
    const char* port;
    int result;
  };
  const Case cases[] = {
      {"COM3:", RESULT_OK}, {"/dev/ttyUSB0", RESULT_REQUEST_FAILED},
      {"COM10:", RESULT_REQUEST_FAILED}, {"", RESULT_REQUEST_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ASSERT_TRUE(plat::profile::WriteString("MAIN", "PORT", c.port, ini));
    const std::string before = FileBytes(ini);
    {
      LoadedDriver d(KELRODD_MODULE);
      if (c.result == RESULT_OK) {
        ui->AnswerMessageBox("not calibrated for the current position", IDNO);
      } else {
        ui->AnswerMessageBox(std::string("\"") + c.port + "\" is not usable", IDOK);
      }
      EXPECT_EQ(d.Call("InitializeDriver"), c.result);
      EXPECT_TRUE(ui->WaitIdle());
    }
    EXPECT_EQ(FileBytes(ini), before);
  }
  EXPECT_TRUE(com1.Peer().Received().empty());
  EXPECT_FALSE(com3.Commands().empty());
  plat::SetTimeScale(0);
}

}  // namespace
