// The Yarrix driver end to end over a pseudo-terminal against the family's
// instrument model: connecting, calibrating with the operator's prompts,
// measuring on both grids, the position checks and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "FamilyLineFixture.h"
#include "LoadedDriver.h"
#include "YarrixModel.h"
#include "exports/DriverCodes.h"

using hubrix::sim::YarrixModel;
using hubrix::test::LoadedDriver;

namespace {

using familytest::kPort;
constexpr const char kWhite[] = "WHITE Calibration Tile";
constexpr const char kAskReflectance[] = "not calibrated for the reflectance mode";

class YarrixLine : public familytest::LineTest {
 protected:
  // 2500 ms quiet times become 125 ms: room for a loaded machine's
  // scheduling delays between the bytes of a reply.
  YarrixLine() : LineTest(YARRIX_MODULE, YarrixModel::Variant::kYarrix, 0.05) {}
  int ReadHead(const LoadedDriver& d, int operation, char* text, double* data = nullptr, int* argument = nullptr) {
    return d.ReadHead(operation, data, argument, text);
  }
  static YarrixModel::Values TestValues() {
    YarrixModel::Values v{};
    for (int i = 0; i < YarrixModel::kValues; ++i) v[i] = 10.0 + 3.5 * i;
    v[0] = 0.0;  // below the floor
    v[19] = 88.88;
    return v;
  }
};

TEST_F(YarrixLine, ConnectSwitchesOnlyWhenModesDisagree) {
  struct Case {
    const char* mode;  // MAIN MODE
    bool instrumentInTransmission;
    Commands commands;
    const char* summary;  // the status word read with "s", its mode letter set after a switch
  } const cases[] = {
      {"0", false, {"\r", "r", "s"}, "CRIIL"},
      {"1", true, {"\r", "r", "s"}, "BTIIL"},
      {"1", false, {"\r", "r", "s", "t"}, "CTIIL"},
      {"0", true, {"\r", "r", "s", "o"}, "BRIIL"},
      {"7", true, {"\r", "r", "s", "o"}, "BRIIL"},  // any MODE but 1 is reflectance
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MODE ") + c.mode);
    model_.ClearLog();
    model_.SetTransmission(c.instrumentInTransmission);
    model_.SetCalibrated('R', true);
    model_.SetCalibrated('T', true);
    auto d = Load({{"MODE", c.mode}});
    char text[32] = {};
    EXPECT_EQ(ReadHead(*d, COMM_INIT, text), RESULT_OK);
    EXPECT_STREQ(text, "YX1234");
    EXPECT_EQ(model_.Commands(), c.commands);
    EXPECT_EQ(d->Call("GetCommunications"), 1);
    EXPECT_EQ(d->Text("GetCalibrationStatus"), c.summary);
  }
}

TEST_F(YarrixLine, CalibrateAtConnectThenMeasureOnBothGrids) {
  auto d = Load();
  ui_->AnswerMessageBox(kAskReflectance, IDYES);
  ui_->AnswerMessageBox(kWhite, IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(model_.Commands(), (Commands{"\r", "r", "s", "c", "s", "s"}));
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "CRIIL");
  EXPECT_EQ(d->Call("Calibrated"), 1);

  model_.SetMeasurement(TestValues());
  std::vector<double> data(41, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const auto sent = model_.LastMeasurement();
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(data[i], std::max(sent[i], 0.001) * 0.01) << i;
  EXPECT_DOUBLE_EQ(data[0], 0.00001);
  EXPECT_EQ(data[20], -1.0);

  ASSERT_EQ(d->Call("SetWavelengthInterval", 10), RESULT_OK);
  EXPECT_EQ(d->Call("GetWavelengthCount"), 40);
  std::fill(data.begin(), data.end(), -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(data[2 * i], std::max(sent[i], 0.001) * 0.01) << i;
  for (int j = 1; j <= 37; j += 2) EXPECT_DOUBLE_EQ(data[j], (data[j - 1] + data[j + 1]) * 0.5) << j;
  EXPECT_DOUBLE_EQ(data[39], 2 * data[38] - data[37]);
  EXPECT_EQ(data[40], -1.0);
  EXPECT_EQ(model_.Count("m"), 2);
}

TEST_F(YarrixLine, UncalibratedMeasurementReplyGives101AndItsStatus) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetCalibrated('R', false);  // the instrument lost its calibration
  std::vector<double> data(20, -1.0);
  char text[32] = {};
  EXPECT_EQ(ReadHead(*d, COMM_MEASURE, text, data.data()), RESULT_NOT_CALIBRATED);
  EXPECT_STREQ(text, "XRIIL");
  EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), 20);
}

TEST_F(YarrixLine, MeasurementRepliesShortOfTheLayoutChangeNothing) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  struct Case {
    const char* reply;
    int result;
  } const cases[] = {
      {"CRIIL,\n 12.00, 13.00\n\n", RESULT_INVALID_RESPONSE},
      {"CRI\n\n\n", RESULT_REQUEST_FAILED},
      {"m\rCRIIL\n\n\n", RESULT_NO_INSTRUMENT},
  };
  for (const auto& c : cases) {
    model_.SetReply('m', c.reply);
    std::vector<double> data(20, -1.0);
    EXPECT_EQ(d->Measure(data.data()), c.result) << c.reply;
    EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), 20) << c.reply;
  }
}

TEST_F(YarrixLine, TransmissionSendsTThenSAndForcesTheUvLetter) {
  model_.SetUvExcluded(true);
  model_.SetCalibrated('T', true);
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->Call("SetMode", 1), RESULT_OK);
  EXPECT_EQ(model_.Commands(), (Commands{"t", "s"}));
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "BTIIL");
  EXPECT_EQ(d->Text("GetMeasurementStatus"), "BTIOL");
  EXPECT_EQ(d->Call("GetMode"), 1);
}

TEST_F(YarrixLine, EveryIllegalPositionIsShownAndNothingCalibrates) {
  model_.SetTransmission(true);
  model_.SetCalibrated('T', true);
  auto d = Load({{"MODE", "1"}});
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  model_.SetSpecularExcluded(true);
  model_.SetUvExcluded(true);
  model_.SetLens('S');
  model_.ClearLog();
  ui_->AnswerMessageBox("Specular Port must be in closed position", IDOK);
  ui_->AnswerMessageBox("without the filter in place", IDOK);
  ui_->AnswerMessageBox("E-117 Illegal Position - Lens", IDOK);
  char text[32] = {};
  EXPECT_EQ(ReadHead(*d, COMM_CALIBRATE_TRANSMIT, text), RESULT_FAILED);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(model_.Commands(), (Commands{"s"}));
}

TEST_F(YarrixLine, PreMeasureCalibrationThenPlaceSample) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  ui_->AnswerMessageBox(kAskReflectance, IDYES);
  ui_->AnswerMessageBox(kWhite, IDOK);
  char text[32] = {};
  EXPECT_EQ(ReadHead(*d, COMM_PREMEASCHECK, text), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(model_.Count("c"), 1);
  // The lens has not moved since: no second calibration.
  EXPECT_EQ(ReadHead(*d, COMM_PREMEASCHECK, text), RESULT_OK);
  ui_->AnswerMessageBox("Place sample in viewport", IDOK);
  std::vector<double> data(20);
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(ui_->LogContains("Place sample in viewport for measurement."));
  // Only once.
  ui_->ClearLog();
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_FALSE(ui_->LogContains("Place sample"));
}

TEST_F(YarrixLine, NotCalibratedRefusesTheMeasurementWith116) {
  auto d = Load();
  ui_->AnswerMessageBox(kAskReflectance, IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::vector<double> data(20, -1.0);
  char text[32] = {};
  EXPECT_EQ(ReadHead(*d, COMM_MEASURE, text, data.data()), RESULT_MEASUREMENT_HALTED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), 20);
  EXPECT_EQ(model_.Count("m"), 0);
}

TEST_F(YarrixLine, OnlyASuccessfulCalibrationRestartsTheExpiry) {
  auto d = Load({});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  auto date = [&] { return plat::profile::GetString("CALIBRATION", "DATE", "", d->IniPath()); };
  d->SetIni("CALIBRATION", "DATE", "");
  char text[32] = {};
  // Cancelled at the prompt: the summary keeps its calibrated letter.
  ui_->AnswerMessageBox(kWhite, IDCANCEL);
  EXPECT_EQ(ReadHead(*d, COMM_CALIBRATE, text), RESULT_FAILED);
  EXPECT_STREQ(text, "CRIIL");
  EXPECT_EQ(date(), "");
  // Refused by the instrument, retry declined.
  model_.SetCalibrationRefused(true);
  model_.SetCalibrated('R', false);
  ui_->AnswerMessageBox(kWhite, IDOK);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated!", IDNO);
  EXPECT_EQ(ReadHead(*d, COMM_CALIBRATE, text), RESULT_FAILED);
  EXPECT_STREQ(text, "XRIIL");
  EXPECT_EQ(date(), "");
  // Accepted.
  model_.SetCalibrationRefused(false);
  ui_->AnswerMessageBox(kWhite, IDOK);
  EXPECT_EQ(ReadHead(*d, COMM_CALIBRATE, text), RESULT_OK);
  EXPECT_NE(date(), "");
  ASSERT_TRUE(ui_->WaitIdle());
}

// A calibration that does not succeed (the instrument silent at "c", or the
// operator declining or cancelling) is reported as failed, keeps the calibration period
// and leaves the instrument "not calibrated", on every road into it.
TEST_F(YarrixLine, FailedCalibrationKeepsThePeriod) {
  ExpectFailedCalibrations("not calibrated for the reflectance mode",
                           {{"export, cancelled", hubrix::test::CalibrationRoad::kExport,
                             {{"WHITE Calibration Tile", IDCANCEL}}, RESULT_FAILED}});
}

// A calibration whose status read afterwards does not confirm it (cannot be
// read, says uncalibrated, or the UV filter moved meanwhile) does not stand:
// failure, the period kept, the instrument "not calibrated".
TEST_F(YarrixLine, CalibrationTheStatusDoesNotConfirmFails) {
  ExpectUnconfirmedCalibrationsFail("not calibrated for the reflectance mode", 1, {{"CRIOL"}});
}

// The application's request to skip the UV check does not make an
// instrument that reports itself uncalibrated after the calibration count
// as calibrated.
TEST_F(YarrixLine, SkippedCheckStillBelievesAnUncalibratedInstrument) {
  auto d = Load();
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  ASSERT_EQ(d->Call("SetInitialization", 1), 0);
  d->SeedRunningCalibration();
  model_.QueueReply('s', std::nullopt);  // before the calibration
  model_.QueueReply('s', std::nullopt);  // with it
  model_.QueueReply('s', "XRIIL\n");     // the check after it
  d->ExpectFailedCalibration({"uncalibrated after", hubrix::test::CalibrationRoad::kExport,
                              {{"WHITE Calibration Tile", IDOK}}, RESULT_FAILED},
                             ui_.script());
}

TEST_F(YarrixLine, LineFaultsAtConnect) {
  struct Case {
    const char* name;
    std::function<void(YarrixModel&)> fault;
    int result;
    long wakeUps;        // wake-up transfers the driver makes
    int communications;  // GetCommunications afterwards
  } const cases[] = {
      {"echo", [](YarrixModel& m) { m.SetEcho(true); }, RESULT_NO_INSTRUMENT, 4, 0},
      {"loop-back", [](YarrixModel& m) { m.SetLoopBack(true); }, RESULT_RETRY, 12, 0},
      {"silence", [](YarrixModel& m) { m.SetSilent(true); }, RESULT_RETRY, 12, 0},
      {"busy wake-up", [](YarrixModel& m) { m.SetWakeReply("u"); }, RESULT_REQUEST_FAILED, 4, 0},
      {"not ready", [](YarrixModel& m) { m.SetWakeReply("HX"); }, RESULT_REQUEST_FAILED, 4, 0},
      {"5-character serial", [](YarrixModel& m) { m.SetSerialNumber("YX123"); }, RESULT_BAD_SERIAL, 1, 0},
      {"4-character status", [](YarrixModel& m) { m.SetStatusOverride("CRII"); }, RESULT_NO_STATUS, 1, 1},
  };
  int port = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "COM" + std::to_string(port++);
    YarrixModel model;
    ASSERT_TRUE(model.Create(name));
    c.fault(model);
    LoadedDriver d(YARRIX_MODULE, {{"PORT", name}, {"EMULATION_MODE", "0"}});
    EXPECT_EQ(d.Call("InitializeDriver"), c.result);
    // Never more wake-ups than the driver's tries and attempts allow (the
    // peer may miss an attempt that the driver purged before it was read).
    model.Peer().WaitReceivedCount(static_cast<std::size_t>(4 * c.wakeUps), 1000);
    const std::string received = model.Peer().Received();
    const long wakeUps = static_cast<long>(std::min(received.find_first_not_of('\r'), received.size()) / 4);
    EXPECT_GE(wakeUps, 1);
    EXPECT_LE(wakeUps, c.wakeUps);
    EXPECT_EQ(d.Call("GetCommunications"), c.communications);
  }
}

// A port that cannot be opened ends each transaction at once with 2 (the
// connection's own port check says 111); once the instrument is there the
// same driver connects.
TEST_F(YarrixLine, PortThatCannotBeOpenedGivesNoResponse) {
  LoadedDriver d(YARRIX_MODULE, {{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
  EXPECT_EQ(d.Call("InitializeDriver"), RESULT_REQUEST_FAILED);
  char text[32] = {};
  // Timed at the real clock, so that the bound is one no loaded machine
  // reaches (at the test's scale 5000 ms would be 250 ms).
  plat::SetTimeScale(1.0);
  const std::uint32_t start = plat::TickCount();
  for (int operation : {COMM_STATUS, COMM_INSTRSTATUS, COMM_HEADSYNC}) {
    EXPECT_EQ(d.ReadHead(operation, nullptr, nullptr, text), RESULT_NO_RESPONSE) << operation;
  }
  // No transfer was tried: far less than one attempt's quiet time passed.
  EXPECT_LT(plat::TickCount() - start, 5000u);
  plat::SetTimeScale(0.05);
  YarrixModel com7;
  ASSERT_TRUE(com7.Create("COM7"));
  com7.SetCalibrated('R', true);
  EXPECT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  EXPECT_GT(com7.Count("r"), 0);
}

TEST_F(YarrixLine, SilenceCostsFourWakeUpsOfThreeAttemptsAndOneStatusAttempt) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetSilent(true);
  model_.Peer().ClearLog();
  char text[32] = {};
  // What the peer logs: an attempt's bytes the peer had not read yet when the
  // driver purged its queues for the next attempt never reach it, so a
  // loaded machine may log fewer, never more.
  auto receivedAtMost = [&](const std::string& bytes) {
    const std::string r = model_.Peer().Received();
    return !r.empty() && r.size() <= bytes.size() && bytes.compare(0, r.size(), r) == 0;
  };
  EXPECT_EQ(ReadHead(*d, COMM_INSTRSTATUS, text), RESULT_RETRY);
  model_.Peer().WaitReceivedCount(2, 1000);
  EXPECT_TRUE(receivedAtMost("s\r")) << model_.Peer().Received().size();
  model_.Peer().ClearLog();
  EXPECT_EQ(ReadHead(*d, COMM_STATUS, text), RESULT_RETRY);
  model_.Peer().WaitReceivedCount(6, 1000);
  EXPECT_TRUE(receivedAtMost("s\rs\rs\r")) << model_.Peer().Received().size();
  model_.Peer().ClearLog();
  EXPECT_EQ(ReadHead(*d, COMM_HEADSYNC, text), RESULT_RETRY);
  model_.Peer().WaitReceivedCount(48, 1000);
  EXPECT_TRUE(receivedAtMost(std::string(48, '\r'))) << model_.Peer().Received().size();
}

TEST_F(YarrixLine, BusySerialIsAskedOnceMore) {
  model_.SetBusyReplies(1);
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->Text("GetSerialNumber"), "YX1234");
  model_.SetBusyReplies(2);
  char text[32] = "unchanged";
  EXPECT_EQ(ReadHead(*d, COMM_RESET, text), RESULT_BAD_SERIAL);  // "u" twice
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(model_.Count("r"), 3);
}

TEST_F(YarrixLine, VersionTextIsCutToTheCallersBuffer) {
  model_.SetVersion(std::string(100, 'V'));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  char text[40];
  std::fill(std::begin(text), std::end(text), '#');
  EXPECT_EQ(ReadHead(*d, COMM_VERSION, text), RESULT_OK);
  EXPECT_EQ(std::string(text), std::string(31, 'V'));
  EXPECT_EQ(text[32], '#');
}

TEST_F(YarrixLine, CloseStoresTheSettingsAndFreesThePort) {
  auto d = Load({{"VSAV", "0"}});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->Call("SetVSAVMode", 1), 0);
  char text[32] = {};
  EXPECT_EQ(ReadHead(*d, COMM_CLOSE, text), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  EXPECT_EQ(d->Ini("MAIN", "VSAV"), "1");
  EXPECT_EQ(d->Ini("MAIN", "HOLD_PORT_OPEN"), "1");
  plat::serial::Port port;
  EXPECT_TRUE(port.Open(kPort));  // the driver let it go
}

}  // namespace

namespace {

// Nobody at an instrument that refuses every calibration: the calibration's
// prompts take their default buttons, and it ends not calibrated after one
// round of them instead of asking again for ever (the family's one
// calibration routine).
TEST_F(YarrixLine, UnattendedCalibrationThatTheInstrumentRefusesEnds) {
  auto d = Load();
  Connect(*d);
  model_.SetCalibrationRefused(true);
  model_.SetCalibrated('R', false);
  std::vector<std::string> unanswered;
  EXPECT_EQ(d->CallUnattended("PerformCalibration", unanswered), RESULT_FAILED);
  ASSERT_EQ(unanswered.size(), 2u);
  EXPECT_NE(unanswered[0].find("WHITE Calibration Tile"), std::string::npos) << unanswered[0];
}

}  // namespace
