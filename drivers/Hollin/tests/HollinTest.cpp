// The Hollin driver as applications load it, emulated and end to end over a
// pseudo-terminal against the simulated escape-sequence instrument.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "HollinModel.h"
#include "DriverExportNames.h"
#include "LoadedDriver.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"

using hubrix::sim::HollinModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM3";

class Hollin : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> OnLine() {
    EXPECT_TRUE(model_.Create(kPort));
    auto d = std::make_unique<LoadedDriver>(HOLLIN_MODULE,
                                            std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Connected to the calibrated model.
  std::unique_ptr<LoadedDriver> Connected() {
    model_.SetCalibrated(true);
    auto d = OnLine();
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    model_.ClearLog();
    return d;
  }

  HollinModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Hollin, StartsEmulatedAndCyclesSixSamples) {
  LoadedDriver d(HOLLIN_MODULE);
  for (const char* name : hubrix::test::kDriverExportNames) EXPECT_NE(d.Find(name), nullptr) << name;
  EXPECT_EQ(d.Call("GetEmulationMode"), 1);
  EXPECT_EQ(d.Text("GetCalibrationStatus"), "CREILL");
  EXPECT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  char text[32] = {};
  EXPECT_EQ(d.ReadHead(COMM_VERSION, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "n.a.");
  std::vector<std::vector<double>> samples;
  for (int i = 0; i < 7; ++i) {
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << i;
    samples.push_back(data);
  }
  EXPECT_EQ(samples[6], samples[0]);
  EXPECT_EQ(std::set<std::vector<double>>(samples.begin(), samples.begin() + 6).size(), 6u);
  EXPECT_TRUE(ui_->LogContains("Data transfer in progress")) << ui_->LogText();
  // The control panel holds the calibration page only.
  ui_->Cancel(107);
  EXPECT_EQ(d.Call("ControlPanel"), IDCANCEL);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Hollin, CallerTextsThatAreMissingOrShort) {
  LoadedDriver d(HOLLIN_MODULE);
  struct Case {
    int operation;
    const char* text;
    int result;
  };
  const Case cases[] = {{COMM_TRANSCHECK, nullptr, 0}, {COMM_TRANSCHECK, "0", 0}, {COMM_TRANSCHECK, "01", 1},
                        {COMM_UVCHECK, nullptr, 0},    {COMM_UVCHECK, "001", 0}, {COMM_UVCHECK, "0001", 1}};
  for (const Case& c : cases) {
    std::string text = c.text != nullptr ? c.text : "";
    EXPECT_EQ(d.ReadHead(c.operation, nullptr, nullptr, c.text != nullptr ? text.data() : nullptr), c.result);
  }
}

TEST_F(Hollin, ConnectCalibrateAndMeasure) {
  auto d = OnLine();
  ui_->AnswerMessageBox("not calibrated", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(model_.Calibrations(), 1);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  HollinModel::Points sent{};
  for (int i = 0; i < HollinModel::kPoints; ++i) sent[i] = 20.0 + 0.5 * i;
  model_.SetPoints(sent);
  model_.ClearLog();
  double data[40] = {};
  ASSERT_EQ(d->Measure(data), RESULT_OK);
  double expected[40] = {};
  for (int i = 0; i < 37; ++i) expected[i] = sent[3 + i] * 0.01;
  ExtrapolateSpectrum(expected, 36, 3, 1);
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], expected[i]) << i;
  EXPECT_EQ(model_.Commands(), "0" + std::string(40, '4') + "E");
  EXPECT_TRUE(ui_->LogContains("Measurement in progress...")) << ui_->LogText();
  EXPECT_TRUE(ui_->LogContains("92% complete.")) << ui_->LogText();
}

TEST_F(Hollin, InstrumentErrorsShowTheirText) {
  auto d = Connected();
  struct Case {
    const char* reply;
    const char* shown;
  };
  const Case cases[] = {
      {"XER06", "XER06: Calibration with incorrect standard."},
      {"YER13", "YER13: MID Error"},
      {"XER14", "XER14"},  // outside the table: the reply alone
      {"YER", "YER"},
  };
  for (const Case& c : cases) {
    // Bytes already waiting are the reply: nothing is sent.
    model_.Send(c.reply);
    ASSERT_TRUE(model_.Peer().WaitIdle());
    ui_->AnswerMessageBox(c.reply, IDOK);
    model_.ClearLog();
    char text[32] = {};
    EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_REQUEST_FAILED) << c.reply;
    EXPECT_EQ(model_.Commands(), "") << c.reply;
    EXPECT_TRUE(ui_->LogContains(std::string("\"") + c.shown + "\"")) << ui_->LogText();
  }
}

TEST_F(Hollin, ErrorRepliesToCommandsAreReadWhole) {
  auto d = Connected();
  char text[32] = {};
  model_.SetError('F', "YER13");
  ui_->AnswerMessageBox("YER13: MID Error", IDOK);
  EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_REQUEST_FAILED);
  model_.SetError('F', std::nullopt);
  // Nothing of the error is left over to be taken for the next reply.
  EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "DREILL");
  // A calibration whose status query is answered with an error has failed.
  model_.SetError('F', "XER06");
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("XER06: Calibration with incorrect standard.", IDOK);
  ui_->AnswerMessageBox("not calibrated", IDNO);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "XREILL");
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Hollin, WaitingBytesBeyondTheBufferAreDropped) {
  auto d = Connected();
  model_.Send(std::string(3000, 'm'));
  ASSERT_TRUE(model_.Peer().WaitIdle());
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_REQUEST_FAILED);
  EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
  EXPECT_EQ(model_.Commands(), "F");
}

TEST_F(Hollin, RestartedTransferStopsAfterFortyRequests) {
  auto d = Connected();
  model_.SetRestartAfter(30);
  double data[40];
  for (double& v : data) v = -1.0;
  EXPECT_EQ(d->Measure(data), RESULT_REQUEST_FAILED);
  EXPECT_EQ(data[0], -1.0);
  EXPECT_EQ(model_.Commands(), "0" + std::string(40, '4') + "E");
}

TEST_F(Hollin, MeasurementRefusedByThePreMeasureCheck) {
  model_.SetCalibrated(false);
  auto d = OnLine();
  ui_->AnswerMessageBox("not calibrated", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ui_->AnswerMessageBox("not calibrated", IDNO);
  model_.ClearLog();
  double data[40];
  for (double& v : data) v = -1.0;
  EXPECT_EQ(d->ReadHead(COMM_MEASURE, data, nullptr, nullptr), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(data[10], -1.0);
  EXPECT_EQ(model_.Commands(), "");
  // The status questions: Yes runs the calibration and gives its result.
  model_.SetSilent(true);
  ui_->AnswerMessageBox("not calibrated", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("not calibrated", IDNO);
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_CALSTATUS, nullptr, nullptr, text), RESULT_FAILED);
  EXPECT_EQ(d->Ini("CALIBRATION", "DATE"), "<missing>");
}

TEST_F(Hollin, CalibrationQuestionGivesTheCalibrationsOutcome) {
  model_.SetCalibrated(false);
  auto d = OnLine();
  ui_->AnswerMessageBox("not calibrated", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  struct Case {
    int operation;
    bool yes;        // the operator's answer to the question
    bool fails;      // the instrument does not answer the calibration
    int result;
  } const cases[] = {
      {COMM_STATUS_REFRESH, false, false, RESULT_FAILED},
      {COMM_CALSTATUS, true, true, RESULT_FAILED},  // Yes is not a calibration
      {COMM_PREMEASCHECK, true, false, RESULT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    model_.SetSilent(c.fails);
    ui_->AnswerMessageBox("not calibrated", c.yes ? IDYES : IDNO);
    if (c.yes) ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    if (c.fails) ui_->AnswerMessageBox("not calibrated", IDNO);  // no retry
    char text[32] = {};
    EXPECT_EQ(d->ReadHead(c.operation, nullptr, nullptr, text), c.result);
    EXPECT_EQ(text[0], c.result == RESULT_OK ? 'D' : 'X');
    EXPECT_TRUE(ui_->WaitIdle());
  }
}

// A calibration that does not succeed (the instrument silent at ESC K DC1,
// answering it with an error, acknowledging it but staying uncalibrated, or
// the operator declining) is reported as failed, leaves the calibration
// period as it was and the status "not calibrated", on every road into it.
TEST_F(Hollin, FailedCalibrationKeepsThePeriod) {
  using Road = hubrix::test::CalibrationRoad;
  enum class Fault { kSilent, kError, kRefused, kStatusError, kNone };
  struct Case {
    const char* name;
    Road road;
    Fault fault;
    std::vector<std::pair<const char*, int>> answers;
    int result;  // for the connection: the connection's own result
    bool calibratedBefore = false;
  };
  const std::pair<const char*, int> yes{"not calibrated", IDYES};
  const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
  const std::pair<const char*, int> no{"not calibrated", IDNO};
  const std::pair<const char*, int> wrongTile{"XER06: Calibration with incorrect standard.", IDOK};
  const Case cases[] = {
      {"export, silent", Road::kExport, Fault::kSilent, {white, no}, RESULT_FAILED},
      {"export, error reply", Road::kExport, Fault::kError, {white, wrongTile, no}, RESULT_FAILED},
      {"export, refused", Road::kExport, Fault::kRefused, {white, no}, RESULT_FAILED},
      {"export, status error", Road::kExport, Fault::kStatusError, {white, wrongTile, no}, RESULT_FAILED},
      {"pre-measure, silent", Road::kPreMeasure, Fault::kSilent, {yes, white, no}, RESULT_FAILED},
      {"pre-measure, error reply", Road::kPreMeasure, Fault::kError, {yes, white, wrongTile, no}, RESULT_FAILED},
      {"pre-measure, declined", Road::kPreMeasure, Fault::kNone, {no}, RESULT_FAILED},
      {"connect, refused", Road::kConnect, Fault::kRefused, {yes, white, no}, RESULT_OK},
      {"connect, error reply", Road::kConnect, Fault::kError, {yes, white, wrongTile, no}, RESULT_OK},
      {"export, silent, calibrated before", Road::kExport, Fault::kSilent, {white, no}, RESULT_FAILED, true},
  };
  ASSERT_TRUE(model_.Create(kPort));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetCalibrated(c.calibratedBefore);
    model_.SetError('K', std::nullopt);
    model_.SetError('F', std::nullopt);
    model_.SetRefuseCalibration(false);
    LoadedDriver d(HOLLIN_MODULE, {{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    d.SeedRunningCalibration();
    auto applyFault = [&] {
      if (c.fault == Fault::kSilent) model_.SetError('K', "");
      if (c.fault == Fault::kError) model_.SetError('K', "XER06");
      if (c.fault == Fault::kRefused) model_.SetRefuseCalibration(true);
      if (c.fault == Fault::kStatusError) model_.SetError('F', "XER06");
    };
    if (c.road != Road::kConnect) {
      if (!c.calibratedBefore) ui_->AnswerMessageBox("not calibrated", IDNO);
      ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
      ASSERT_TRUE(ui_->WaitIdle());
    }
    applyFault();
    d.ExpectFailedCalibration({c.name, c.road, c.answers, c.result}, ui_.script(), c.calibratedBefore);
  }
}

TEST_F(Hollin, LineFaultsAndClose) {
  model_.SetCalibrated(true);
  auto d = OnLine();
  struct Case {
    const char* name;
    void (*fault)(HollinModel&, bool);
    int connect;
    int orConnect;  // where the last try may end either way
  };
  const Case cases[] = {
      {"silence", [](HollinModel& m, bool on) { m.SetSilent(on); }, RESULT_RETRY, RESULT_RETRY},
      // The echo of ESC F gives 110; its DC1, when it is on the line by the
      // time the next try looks, is taken as that try's reply: 111.  Which of
      // the two the last try sees depends on when the echo's last byte comes.
      {"echo", [](HollinModel& m, bool on) { m.SetEcho(on), m.SetSilent(on); }, RESULT_REQUEST_FAILED,
       RESULT_NO_INSTRUMENT},
      {"garbage", [](HollinModel& m, bool on) { m.SetGarbage(on); }, RESULT_REQUEST_FAILED, RESULT_REQUEST_FAILED},
  };
  for (const Case& c : cases) {
    c.fault(model_, true);
    const int connect = d->Call("InitializeDriver");
    EXPECT_TRUE(connect == c.connect || connect == c.orConnect) << c.name << ": " << connect;
    EXPECT_EQ(d->Call("GetCommunications"), 0) << c.name;
    c.fault(model_, false);
    ASSERT_TRUE(model_.Peer().WaitIdle());
    d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr);
  }
  // Close releases the port even without communications.
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  d->Call("SetCommunications", 0);
  plat::serial::Port other;
  EXPECT_FALSE(other.Open(kPort));
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_TRUE(other.Open(kPort));
  other.Close();
  ASSERT_EQ(d->Get<int (*)(const char*)>("SetPort")("COM9"), RESULT_OK);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
}

TEST_F(Hollin, SecondControlPanelIsRefused) {
  LoadedDriver d(HOLLIN_MODULE);
  int first = 0;
  std::thread runner([&] { first = d.Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(107)) << ui_->LogText();
  EXPECT_EQ(d.Call("ControlPanel"), -1);
  ui_->Cancel(107);
  runner.join();
  EXPECT_EQ(first, IDCANCEL);
}

}  // namespace
