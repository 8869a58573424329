// The Vistrel driver end to end over a pseudo-terminal against the simulated
// hand-held instrument: connecting, calibrating, measuring and triggering,
// the settings page, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "SorviModel.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"

using hubrix::sim::SorviModel;
using hubrix::test::LoadedDriver;

namespace {

// Each test sets up the simulated instrument model_, calls the loaded driver, and then checks both
// what the driver returned and which messages reached the model. The model's port must exist
// before the library connects, so SetUp creates it first. Tests hold the driver as a local, which
// unloads it before TearDown and before model_ and ui_ are destroyed. Answers to dialogs are
// queued ahead of the call that blocks on them, or given from a second thread.
constexpr const char kPort[] = "COM3";

// Keeps the order of arrival, so a whole exchange can be compared with one list.
std::vector<std::string> Texts(const std::vector<SorviModel::Message>& messages) {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

class VistrelLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tenth: the 1 s quiet time of the status query stays 100 ms.
    plat::SetTimeScale(0.1);
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Load() {
    auto d = std::make_unique<LoadedDriver>(VISTREL_MODULE,
                                            std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Clears the log after connecting, so that a test counts only the messages it causes itself. A
  // failed connection is recorded but does not end the test, because a fatal assertion cannot be
  // used in a function that returns a value.
  std::unique_ptr<LoadedDriver> Connected() {
    auto d = Load();
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    model_.ClearLog();
    return d;
  }

  SorviModel model_{SorviModel::Table::kHandHeld};
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(VistrelLine, ConnectCalibrateAndMeasure) {
  model_.SetSerialNumber(4711);
  auto d = Load();
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(d->Text("GetSerialNumber"), "LW4711");
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(model_.Calibrations(), 1);

  SorviModel::Spectrum sent{};
  for (int i = 0; i < SorviModel::kValues; ++i) sent[i] = 0.2 + 0.015 * i;
  // A zero reading checks the floor: sent[3] arrives at data[5] as 0.001. The instrument's values
  // fill data from index 2 to 37, and the two places at each end are extrapolated.
  sent[3] = 0.0;
  model_.SetSpectrum(sent);
  model_.ClearLog();
  double data[40] = {};
  // Ticks count in unscaled driver time, so the limit stays 2000 ms although the wait is really
  // about 200 ms.
  const auto start = plat::TickCount();
  ASSERT_EQ(d->Measure(data), RESULT_OK);
  EXPECT_GE(plat::TickCount() - start, 2000u);  // the instrument's settling time
  double expected[40] = {};
  for (int i = 0; i < SorviModel::kValues; ++i) expected[2 + i] = std::max(sent[i], 0.001);
  ExtrapolateSpectrum(expected, 2, 2, -1);
  ExtrapolateSpectrum(expected, 37, 2, 1);
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], expected[i]) << i;
  EXPECT_EQ(Texts(model_.Messages()), (std::vector<std::string>{"; 32", "; 7", "; 184 9 0"}));
  for (const auto& m : model_.Messages()) EXPECT_EQ(m.preamble, SorviModel::kPreambleBytes) << m.text;
}

TEST_F(VistrelLine, RefusedSpectraLeaveTheDataAlone) {
  auto d = Connected();
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    std::string tail;
  };
  // Counting the colon as token 0, the reply number and "9 0" are tokens 1 to 3, the 36 values 4
  // to 39 and the tail 40 to 44. The tail "1 1 1 2 0" is the acceptable one, so each case breaks a
  // single condition.
  const Case cases[] = {
      {"token 40 is 0", std::nullopt, "0 1 1 2 0"},
      {"token 44 is not 0", std::nullopt, "1 1 1 2 5"},
      {"too few tokens", ": 185 9 0 0.5000 0.5000\r\n", "1 1 1 2 0"},
      {"another number", ": 186 9 0\r\n", "1 1 1 2 0"},
  };
  for (const Case& c : cases) {
    model_.SetReply(184, c.reply);
    model_.SetDataTail(c.tail);
    // The -1.0 filling shows up any partial write by a refused reading.
    std::vector<double> data(40, -1.0);
    EXPECT_EQ(d->Measure(data.data()), RESULT_FAILED) << c.name;
    EXPECT_EQ(data, std::vector<double>(40, -1.0)) << c.name;
    // The trigger refuses them the same way.
    EXPECT_EQ(d->Get<int (*)(double*)>("PerformRemoteMeasurement")(data.data()), RESULT_FAILED) << c.name;
    EXPECT_EQ(data, std::vector<double>(40, -1.0)) << c.name;
  }
}

TEST_F(VistrelLine, TriggerWaitsUntilTheInstrumentHasMeasured) {
  auto d = Connected();
  // Two busy answers make three "; 7" polls before the spectrum is fetched. No "; 32" goes out,
  // unlike in Measure, since the trigger only waits for a reading.
  model_.SetBusyPolls(2);
  double data[40] = {};
  EXPECT_EQ(d->Get<int (*)(double*)>("PerformRemoteMeasurement")(data), RESULT_OK);
  EXPECT_EQ(Texts(model_.Messages()), (std::vector<std::string>{"; 7", "; 7", "; 7", "; 184 9 0"}));
  EXPECT_GT(data[20], 0.001);
}

TEST_F(VistrelLine, TriggerGivesUpAfterThirtySeconds) {
  plat::SetTimeScale(0.05);  // 30 s in 1.5 s; each busy answer still comes well within its quiet time
  auto d = Connected();
  // More busy answers than thirty seconds can use up, so only the time limit ends the wait; the
  // spectrum must then not be requested.
  model_.SetBusyPolls(1000000);
  double data[40] = {};
  const auto start = plat::TickCount();
  EXPECT_EQ(d->Get<int (*)(double*)>("PerformRemoteMeasurement")(data), RESULT_NO_RESPONSE);
  EXPECT_GE(plat::TickCount() - start, 30000u);
  const auto texts = Texts(model_.Messages());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "; 184 9 0"), 0);
}

TEST_F(VistrelLine, PolarisingFilterShowsAsPartial) {
  auto d = Connected();
  // The last parameter is the filter code. Code 2 yields 'P' as the fourth status letter, and the
  // status page maps only 'I' there, so it falls back to the text for partial.
  model_.SetParameters({3, 1, 0, 0, 2});
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "DREPLL");
  ui_->Cancel(7510);
  EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(ui_->LogContains("Partial")) << ui_->LogText();
  EXPECT_TRUE(ui_->LogContains("Please wait...")) << ui_->LogText();
}

// Each refresh of the status page asks for the status once (the status
// query: "; 0" and the parameter status "; 0") and for the serial number
// once ("; 181"); the panel itself asks for the status before it opens.
TEST_F(VistrelLine, StatusPageQueriesOncePerRefresh) {
  auto d = Connected();
  // ControlPanel does not return until the sheet closes, so it runs on its own thread while this
  // one watches the messages and then cancels.
  std::thread op([&] { EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL); });
  EXPECT_TRUE(model_.WaitMessages([](const std::vector<SorviModel::Message>& m) {
    return std::count_if(m.begin(), m.end(), [](const SorviModel::Message& x) { return x.text == "; 181"; }) >= 3;
  }, 20000));
  ui_->Cancel(7510);
  op.join();
  EXPECT_TRUE(ui_->WaitIdle());
  const auto texts = Texts(model_.Messages());
  // Counted after the join, because a further refresh may come between the wait and the cancel.
  // With three refreshes, "; 0" is expected 2 + 2 * 3 = 8 times.
  const auto refreshes = std::count(texts.begin(), texts.end(), "; 181");
  EXPECT_GE(refreshes, 3);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "; 0"), 2 + 2 * refreshes);
}

TEST_F(VistrelLine, SettingsPageSendsTheChosenParametersOnOk) {
  auto d = Connected();
  // Page 1 is the settings page, between status and calibration.
  ui_->SelectPage(7510, 1);
  ui_->Select(7511, 1008, 2);
  // Both lists get index 2, but filter codes start at 1: density is sent as 2 and the filter as 3.
  // The "1 0 0" after the density are the untouched lists, sent as the instrument reported them.
  ui_->Select(7511, 1045, 2);
  ui_->Ok(7511);
  EXPECT_EQ(d->Call("ControlPanel"), IDOK);
  EXPECT_TRUE(ui_->WaitIdle());
  const auto texts = Texts(model_.Messages());
  const auto l = std::find(texts.begin(), texts.end(), "; 22 2 1 0 0");
  ASSERT_NE(l, texts.end());
  ASSERT_NE(l + 1, texts.end());
  EXPECT_EQ(*(l + 1), "; 178 3");
  EXPECT_EQ(model_.GetParameters().density, 2);
  EXPECT_EQ(model_.GetParameters().filter, 3);
}

TEST_F(VistrelLine, DeviceInformationThatDoesNotParseKeepsTheSerialNumber) {
  auto d = Connected();
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_RESET, nullptr, nullptr, text), RESULT_OK);
  EXPECT_STREQ(text, "LW10717");
  model_.SetReply(181, ": 182 86 105\r\n");
  EXPECT_EQ(d->ReadHead(COMM_RESET, nullptr, nullptr, text), RESULT_BAD_SERIAL);
  EXPECT_STREQ(text, "LW10717");
  // Long enough this time, but token 29 is "12x4", which is no number. The buffer is not cleared
  // between calls, so it must still show the earlier serial number.
  std::string info = ": 182";
  for (int token = 2; token < 29; ++token) info += " 0";
  model_.SetReply(181, info + " 12x4 0\r\n");
  EXPECT_EQ(d->ReadHead(COMM_RESET, nullptr, nullptr, text), RESULT_BAD_SERIAL);
  EXPECT_STREQ(text, "LW10717");
}

TEST_F(VistrelLine, LineFaults) {
  auto d = Load();
  struct Case {
    const char* name;
    void (*fault)(SorviModel&, bool);
    int connect;
  };
  const Case cases[] = {
      {"silence", [](SorviModel& m, bool on) { m.SetSilent(on); }, RESULT_RETRY},
      // A line looped back with no instrument on it.
      {"echo", [](SorviModel& m, bool on) { m.SetEcho(on), m.SetSilent(on); }, RESULT_NO_INSTRUMENT},
      {"garbage", [](SorviModel& m, bool on) { m.SetGarbage(on); }, RESULT_REQUEST_FAILED},
  };
  // One loaded library serves all cases, so each closes the port and lifts its fault before the
  // next begins.
  for (const Case& c : cases) {
    c.fault(model_, true);
    EXPECT_EQ(d->Call("InitializeDriver"), c.connect) << c.name;
    EXPECT_EQ(d->Call("GetCommunications"), 0) << c.name;
    d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr);
    c.fault(model_, false);
  }
  // A port that does not exist (its failed open lasts while the library is loaded).
  ASSERT_EQ(d->Get<int (*)(const char*)>("SetPort")("COM9"), RESULT_OK);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
}

TEST_F(VistrelLine, CloseReleasesThePort) {
  auto d = Connected();
  plat::serial::Port other;
  // Shows that the driver really holds the port; without this the later successful open would
  // prove nothing.
  EXPECT_FALSE(other.Open(kPort));
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  EXPECT_TRUE(other.Open(kPort));
}

TEST_F(VistrelLine, FailedCalibrationKeepsTheOldExpiry) {
  auto d = Connected();
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  // A recognisable old date replaces the one in the settings, so any write by the failing
  // calibration would be seen.
  d->SetIni("CALIBRATION", "DATE", "01/02/2020 03:04:05");
  model_.SetSilent(true);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("not calibrated", IDNO);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  EXPECT_EQ(d->Ini("CALIBRATION", "DATE"), "01/02/2020 03:04:05");
}

}  // namespace
