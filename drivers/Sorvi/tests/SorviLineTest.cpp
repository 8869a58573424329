// The Sorvi driver end to end over a pseudo-terminal against the simulated
// numbered-message instrument: connecting, calibrating and measuring, the
// operator's prompts, the control panel, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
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

// The model creates its end under this name and the driver gets the same name as its PORT setting.
constexpr const char kPort[] = "COM3";
constexpr int kStatusPage = 7510;

// Drops the preamble, so that a test can compare a conversation as a plain list of texts.
std::vector<std::string> Texts(const std::vector<SorviModel::Message>& messages) {
  std::vector<std::string> texts;
  for (const auto& m : messages) texts.push_back(m.text);
  return texts;
}

class SorviLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tenth: the 5 s quiet time stays 500 ms, more than a loaded machine stalls.
    plat::SetTimeScale(0.1);
    // The port has to exist before a test loads the driver and connects.
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // EMULATION_MODE 0 sends the driver to the simulated line instead of its built-in emulation.
  std::unique_ptr<LoadedDriver> Load(const char* port = kPort) {
    auto d = std::make_unique<LoadedDriver>(SORVI_MODULE,
                                            std::vector<LoadedDriver::Setting>{{"PORT", port}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Clearing the log after the connection lets a test compare just the messages of its own steps.
  std::unique_ptr<LoadedDriver> Connected() {
    auto d = Load();
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    model_.ClearLog();
    return d;
  }
  // Measures through ReadHead, which the tests below use without a calibration before it.
  int Measure(const LoadedDriver& d, double* data) { return d.ReadHead(COMM_MEASURE, data, nullptr, nullptr); }

  // The driver is a local of each test body, so its object is destroyed before this model and the
  // session below.
  SorviModel model_{SorviModel::Table::kBench};
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(SorviLine, ConnectCalibrateAndMeasure) {
  auto d = Load();
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(model_.Calibrations(), 1);
  EXPECT_NE(d->Ini("CALIBRATION", "DATE"), "<missing>");

  SorviModel::Spectrum sent{};
  // A rising ramp makes a shifted or swapped value show: entry 10 is 0.4 and entry 11 is 0.41.
  for (int i = 0; i < SorviModel::kValues; ++i) sent[i] = 0.3 + 0.01 * i;
  sent[0] = 0.0;      // raised to the floor
  sent[35] = 1.2345;  // above 1: kept as sent
  model_.SetSpectrum(sent);
  double data[40] = {};
  ASSERT_EQ(d->Measure(data), RESULT_OK);
  double expected[40] = {};
  // Entry 0 of the sent values lands at index 2 and entry 35 at 37. The entries at both ends, 0
  // and 1, 38 and 39, are then filled by extrapolation from those neighbours.
  for (int i = 0; i < SorviModel::kValues; ++i) expected[2 + i] = std::max(sent[i], 0.001);
  ExtrapolateSpectrum(expected, 2, 2, -1);
  ExtrapolateSpectrum(expected, 37, 2, 1);
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], expected[i]) << i;

  const auto messages = model_.Messages();
  // The whole conversation is compared, order included. Its last three messages are the
  // measurement, which closes the list of the next test in the same way.
  EXPECT_EQ(Texts(messages), (std::vector<std::string>{"; 22 0 1 0 0", "; 34 9 1", "; 0", "; 32", "; 5 9 0"}));
  for (const auto& m : messages) EXPECT_EQ(m.preamble, SorviModel::kPreambleBytes) << m.text;
}

TEST_F(SorviLine, PaperWhiteSwitchesToAbsoluteOnOkAndAsksAgain) {
  auto d = Connected();
  // The second value is the white base, 0 for paper, and the fifth is the filter.
  model_.SetParameters({3, 0, 0, 0, 1});
  ui_->AnswerMessageBox("Paper", IDOK);
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), RESULT_OK);
  // After OK the driver sends the switch to absolute and then repeats "; 0", so it goes by the
  // instrument's answer and does not assume that the switch worked.
  EXPECT_EQ(Texts(model_.Messages()), (std::vector<std::string>{"; 0", "; 22 0 1 0 0", "; 0", "; 32", "; 5 9 0"}));
  EXPECT_EQ(model_.GetParameters().white, 1);
}

TEST_F(SorviLine, OperatorPromptsEndTheMeasurementOnCancel) {
  auto d = Connected();
  struct Case {
    SorviModel::Parameters parameters;
    const char* prompt;
  };
  // The first case stops on white base 0, the second has the absolute base but filter 2, so each
  // meets a different prompt.
  const Case cases[] = {{{3, 0, 0, 0, 1}, "Paper"}, {{3, 1, 0, 0, 2}, "filter"}};
  for (const Case& c : cases) {
    model_.SetParameters(c.parameters);
    ui_->AnswerMessageBox(c.prompt, IDCANCEL);
    double data[40] = {};
    EXPECT_EQ(Measure(*d, data), 200) << c.prompt;
    // The buffer started at zero, so the floor value shows that a cancelled measurement still
    // fills the caller's data.
    EXPECT_EQ(data[20], 0.001) << c.prompt;
  }
  // Both prompts come before the measuring message, so a cancelled run has measured nothing.
  EXPECT_EQ(model_.Measurements(), 0);
}

// Nobody answers: the prompts and the retry question take their default,
// which ends the run instead of looping.
TEST_F(SorviLine, UnattendedPromptsTakeTheDefaultThatEndsTheRun) {
  std::vector<std::string> unexpected;
  // This second session collects unexpected boxes in a list, where the fixture's session would
  // fail the test for them.
  plat::ui::ScriptedSession alone{[&](const std::string& m) { unexpected.push_back(m); }};
  alone->SetPatience(50);
  auto d = Connected();
  model_.SetParameters({3, 0, 0, 0, 2});
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), 200);
  EXPECT_TRUE(alone->LogContains("-> Cancel (unexpected)")) << alone->LogText();

  model_.SetSilent(true);
  alone->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->ReadHead(COMM_CALIBRATE, nullptr, nullptr, nullptr), RESULT_NO_RESPONSE);
  EXPECT_TRUE(alone->LogContains("-> No (unexpected)")) << alone->LogText();
  // The filter prompt and the retry question count as unexpected. The white tile box had its
  // answer queued and does not.
  EXPECT_EQ(unexpected.size(), 2u);
}

TEST_F(SorviLine, FilterCheckStopsOnlyWhileItIsOn) {
  auto d = Connected();
  model_.SetParameters({3, 1, 0, 0, 2});
  // Turned off on the status page and the sheet cancelled: still on.
  ui_->Check(kStatusPage, 1043, false);
  ui_->Cancel(kStatusPage);
  EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL);
  ui_->AnswerMessageBox("filter", IDCANCEL);
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), 200);
  // Turned off and the sheet closed with OK: the filter no longer stops it.
  ui_->Check(kStatusPage, 1043, false);
  ui_->Ok(kStatusPage);
  EXPECT_EQ(d->Call("ControlPanel"), IDOK);
  // The instrument still reports filter 2, so this result differs from the one above through the
  // setting alone.
  EXPECT_EQ(Measure(*d, data), RESULT_OK);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(SorviLine, StatusPageShowsTheParametersAndTransmitsTypedMessages) {
  auto d = Connected();
  // The serial-number export of every refresh sends L, which sets the
  // first four parameters back; the filter stays.
  model_.SetParameters({1, 1, 2, 1, 9});
  ui_->SetText(kStatusPage, 1038, "; 7");
  ui_->Click(kStatusPage, 1040);
  // Without the leading "; " the page must show its format message and send nothing.
  ui_->SetText(kStatusPage, 1038, "7");
  ui_->AnswerMessageBox("Command formatted incorrectly!", IDOK);
  ui_->Click(kStatusPage, 1040);
  ui_->Cancel(kStatusPage);
  EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL);
  EXPECT_TRUE(ui_->WaitIdle());
  const std::string log = ui_->LogText();
  for (const char* shown : {"ANSIA", "Absolute", "Illuminant A", "2\xC2\xB0",  // the log is UTF-8
                            "1037 edit \"Error\"", ": 18 1 9",
                            "Communications established."})
    EXPECT_NE(log.find(shown), std::string::npos) << shown << "\n" << log;
  // The page's polls add messages of their own, so the test searches the log and does not compare
  // a full list.
  const auto texts = Texts(model_.Messages());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "; 7"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "7"), texts.end());
}

TEST_F(SorviLine, DataReplyOfAnotherNumberIsInvalid) {
  auto d = Connected();
  // Replaces the answer to message 5 with one numbered 15, so that the number is what makes the
  // driver refuse it.
  model_.SetReply(5, ": 15  9 0    .5000\r\n");
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), RESULT_INVALID_RESPONSE);
  EXPECT_EQ(data[10], 0.001);
}

TEST_F(SorviLine, ShortOrOverlongStatusRepliesAreRefused) {
  auto d = Connected();
  // The first reply breaks off after two parameters, the second runs on for 4000 digits after
  // them.
  const std::string replies[] = {": 11 3 1\r\n", ": 11 3 1 0 0 " + std::string(4000, '1') + "\r\n"};
  for (const std::string& reply : replies) {
    model_.SetReply(0, reply);
    ui_->AnswerMessageBox("did not report its status", IDOK);
    double data[40] = {};
    EXPECT_EQ(Measure(*d, data), RESULT_INVALID_RESPONSE) << reply.size();
  }
  // Takes the replaced reply away, so the model answers message 0 normally again.
  model_.SetReply(0, std::nullopt);
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), RESULT_OK);  // nothing of the long reply is left over
}

TEST_F(SorviLine, LineFaults) {
  struct Case {
    const char* name;
    void (*fault)(SorviModel&);
    int connect;
  };
  const Case cases[] = {
      {"silence", [](SorviModel& m) { m.SetSilent(true); }, RESULT_NO_RESPONSE},
      {"garbage", [](SorviModel& m) { m.SetGarbage(true); }, RESULT_NO_RESPONSE},
  };
  // One loaded library serves all the faults, which also shows that it can go on after each failed
  // connection.
  auto d = Load();
  auto setPort = d->Get<int (*)(const char*)>("SetPort");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(model_);
    EXPECT_EQ(d->Call("InitializeDriver"), c.connect);
    EXPECT_EQ(d->Call("GetCommunications"), 0);
    // Closing after each fault makes the next connection open the port again. The model is put
    // right after the close.
    d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr);
    model_.SetSilent(false);
    model_.SetGarbage(false);
  }
  // An echo is not a status reply.
  model_.SetEcho(true);
  d->Call("InitializeDriver");
  ui_->AnswerMessageBox("did not report its status", IDOK);
  double data[40] = {};
  EXPECT_EQ(Measure(*d, data), RESULT_INVALID_RESPONSE);
  d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr);
  // A port that does not exist (its failed open lasts while the library is loaded).
  ASSERT_EQ(setPort("COM9"), RESULT_OK);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
}

TEST_F(SorviLine, CloseReleasesThePort) {
  auto d = Connected();
  // A second owner of the same port name tests the hold: its Open fails while the driver is
  // connected and succeeds after COMM_CLOSE.
  plat::serial::Port other;
  EXPECT_FALSE(other.Open(kPort));
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  EXPECT_TRUE(other.Open(kPort));
}

TEST_F(SorviLine, FailedCalibrationKeepsTheOldExpiry) {
  auto d = Connected();
  model_.SetSilent(true);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  // No to the retry question ends the calibration; a Yes would go round again with the instrument
  // still silent.
  ui_->AnswerMessageBox("not calibrated", IDNO);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_NO_RESPONSE);
  // A first calibration that fails must not leave a date behind.
  EXPECT_EQ(d->Ini("CALIBRATION", "DATE"), "<missing>");
  // A running period stays as it was, byte for byte.
  d->SeedRunningCalibration();
  // The section is kept as text, so a changed or added key shows as well as a changed date.
  const std::string before = d->IniSection("CALIBRATION");
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("not calibrated", IDNO);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_NO_RESPONSE);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(d->IniSection("CALIBRATION"), before);
}

}  // namespace
