// The Pomfret driver end to end: over a pseudo-terminal against the
// simulated instrument, in emulation, and its status dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "PomfretIds.h"
#include "PomfretModel.h"
#include "TestHome.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"

using hubrix::sim::PomfretModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM3";

struct Text {
  char text[64] = {};
  std::string str() const { return text; }
};

// Gives each test its own simulated instrument and scripted user interface. The tests load the
// driver into a local variable, so it unloads before the model it talks to is destroyed.
class Pomfret : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.05); }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Load(bool emulation, std::vector<LoadedDriver::Setting> main = {}) {
    // These two are appended after the test's own settings, so a test passes only what it wants to
    // add, such as BAUDRATE.
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", emulation ? "1" : "0"});
    auto d = std::make_unique<LoadedDriver>(POMFRET_MODULE, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // A driver on the model, connected.
  std::unique_ptr<LoadedDriver> Connected() {
    EXPECT_TRUE(model_.Create(kPort));
    auto d = Load(false);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
    // Forgets the commands of the connection, so that tests can count commands from zero.
    model_.ClearLog();
    return d;
  }
  static std::string Summary(const LoadedDriver& d) { return d.Text("GetCalibrationStatus"); }

  // The 40 values the driver should make of 31 percent values.
  static std::vector<double> Expected(const PomfretModel::Values& percent) {
    std::vector<double> v(40, 0.0);
    // The 31 values land at indices 4 to 34. A value under 0.001 percent is raised to it before
    // scaling, so 0 becomes 0.00001 and 50 becomes 0.5.
    for (int i = 0; i < PomfretModel::kValues; ++i) v[4 + i] = std::max(percent[i], 0.001) * 0.01;
    // Four entries below index 4 and five above index 34 complete the 40: 4 + 31 + 5.
    ExtrapolateSpectrum(v.data(), 4, 4, -1);
    ExtrapolateSpectrum(v.data(), 34, 5, 1);
    return v;
  }

  PomfretModel model_;
  // A complaint from the scripted session fails the test that is running.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Pomfret, ConnectReadsVersionAndMeasures) {
  ASSERT_TRUE(model_.Create(kPort));
  model_.SetSpecular('2');
  auto d = Load(false);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "Pomfret Ver.1.20");
  // Checks the whole connection sequence in its order, starting with the empty command that also
  // comes before "m" in the measurement below.
  EXPECT_EQ(model_.Commands(),
            (std::vector<std::string>{"", "p", "024sc", "211sp", "00000ss", "ys", "v"}));
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(Summary(*d), "DREILL");  // calibrated, specular excluded
  EXPECT_EQ(d->Call("GetSpecularComponent"), 1);

  model_.ClearLog();
  // No result can be -1 here, so an entry the driver failed to fill would stand out.
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"", "m"}));
  const auto expected = Expected(model_.LastMeasurement());
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], expected[i], 1e-12) << i;
  EXPECT_EQ(d->Text("GetSerialNumber"), "000000");
  EXPECT_EQ(d->Call("GetVisibleCount"), 21);
}

TEST_F(Pomfret, RepliesEndingInLfAlone) {
  ASSERT_TRUE(model_.Create(kPort));
  model_.SetLineEnd("\n");
  auto d = Load(false);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "Pomfret Ver.1.20");
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  // Index 4 holds the first measured value, so a line ending left in the text would show up here.
  EXPECT_NEAR(data[4], model_.LastMeasurement()[0] * 0.01, 1e-12);
}

TEST_F(Pomfret, KeypadMeasurementCollectedByTheTrigger) {
  auto d = Connected();
  // The measurement exists before the driver asks, so the values compared below must be the ones
  // taken at the keypad.
  model_.TakeMeasurementAtKeypad();
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Get<int (*)(double*)>("PerformRemoteMeasurement")(data.data()), RESULT_OK);
  const auto expected = Expected(model_.LastMeasurement());
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], expected[i], 1e-12) << i;
}

TEST_F(Pomfret, SpecularSetting) {
  struct Case {
    char setting;
    int result;
    const char* summary;  // after the status query
    int component;
  };
  const Case cases[] = {
      {'1', RESULT_OK, "CRIILL", 0},
      {'2', RESULT_OK, "DREILL", 1},
      {'7', RESULT_FAILED, "DREILL", 1},  // unknown: the texts stay as they were
  };
  auto d = Connected();
  // The cases share one driver and depend on their order: the unknown setting '7' must leave the
  // "DREILL" that '2' produced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    model_.SetSpecular(c.setting);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_STATUS, nullptr, nullptr, t.text), c.result);
    EXPECT_EQ(Summary(*d), c.summary);
    EXPECT_EQ(t.str(), c.summary);
  }
  // The selection takes the instrument's answer.
  model_.SetSpecular('1');
  // The model starts from '1', so finding '2' afterwards proves that the selection reached the
  // instrument. Component 0 goes with '1' and component 1 with '2'.
  EXPECT_EQ(d->Call("SetSpecularComponent", 1), RESULT_OK);
  EXPECT_EQ(model_.Specular(), '2');
  EXPECT_EQ(d->Call("GetSpecularComponent"), 1);
  // The reply ends in a proper OK line and the call must still fail, so the line before it has to
  // be checked too.
  model_.SetReply("10000ss", "030000\r\nOK000000\r\n");
  EXPECT_EQ(d->Call("SetSpecularComponent", 0), RESULT_FAILED);
}

TEST_F(Pomfret, CalibrationState) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // to "ys"
    const char* summary;
    int calibrated, calCheck;
  };
  const Case cases[] = {
      {"ok", "CALIBRATION OK\r\nOK000000\r\n", "CRIILL", 1, RESULT_OK},
      {"other", "CALIBRATION NG\r\nOK000000\r\n", "XRIILL", 0, RESULT_NOT_CALIBRATED},
      {"none", "READY\r\nOK000000\r\n", "XRIILL", 0, RESULT_NOT_CALIBRATED},  // unchanged
      {"ok again", std::nullopt, "CRIILL", 1, RESULT_OK},
      {"no OK line", "CALIBRATION OK\r\nREADY\r\n", "CRIILL", 1, RESULT_FAILED},
  };
  auto d = Connected();
  // Order matters here as well. The "none" case expects the uncalibrated state left by "other",
  // and "ok again" removes the scripted reply so that the model answers by itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetReply("ys", c.reply);
    Text t;
    // The result and the stored state are separate: without the OK line the check fails while the
    // summary still says calibrated.
    EXPECT_EQ(d->ReadHead(COMM_CALCHECK, nullptr, nullptr, t.text), c.calCheck);
    EXPECT_EQ(Summary(*d), c.summary);
    EXPECT_EQ(d->Call("Calibrated"), c.calibrated);
  }
}

TEST_F(Pomfret, MeasurementFaults) {
  // A header and 31 good value lines without the closing OK line, so that a case can end the reply
  // in its own way.
  const std::string lines = [] {
    std::string s = "D31\r\n";
    for (int i = 0; i < 31; ++i) s += "     50.00\r\n";
    return s;
  }();
  // Builds a complete reply in which only the line at `index` is replaced, so a failure can come
  // from that line alone.
  auto withLine = [&](int index, const std::string& line) {
    std::string s = "D31\r\n";
    for (int i = 0; i < 31; ++i) s += (i == index ? line : std::string("     50.00")) + "\r\n";
    return s + "OK000000\r\n";
  };
  struct Case {
    const char* name;
    std::string reply;
    int result;
    bool errorQuery;
  };
  const Case cases[] = {
      {"no OK line", lines + "READY\r\n", RESULT_REQUEST_FAILED, true},
      {"value line without a number", withLine(12, "   --"), RESULT_MEASUREMENT_HALTED, false},
      {"value line of 40 characters", withLine(30, std::string(35, ' ') + "50.00"), RESULT_MEASUREMENT_HALTED,
       false},
      {"not a finite number", withLine(3, "nan"), RESULT_MEASUREMENT_HALTED, false},
  };
  auto d = Connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetReply("m", c.reply);
    model_.ClearLog();
    std::vector<double> data(40, -1.0);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_MEASURE, data.data(), nullptr, t.text), c.result);
    // The driver asks for the error with "me" only when the OK line is missing. A complete reply
    // with a bad value is refused without another command.
    EXPECT_EQ(model_.Count("me"), c.errorQuery ? 1 : 0);
    // The caller's buffer must stay untouched on failure, even when the bad line is the last one
    // and 30 good values came before it.
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](double v) { return v == -1.0; }));
    EXPECT_EQ(t.str(), "CRIILL");
  }
  // A value line of 39 characters still reads.
  model_.SetReply("m", withLine(30, std::string(35, ' ') + "5.00"));
  std::vector<double> data(40, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_DOUBLE_EQ(data[34], 0.05);
}

TEST_F(Pomfret, ResetWithoutItsAnswer) {
  auto d = Connected();
  model_.SetReply("p", "READY\r\n");
  Text t;
  // A known text in the buffer shows that a failed reset writes nothing to it.
  std::strcpy(t.text, "keep");
  EXPECT_EQ(d->ReadHead(COMM_RESET, nullptr, nullptr, t.text), RESULT_NO_RESPONSE);
  EXPECT_EQ(t.str(), "keep");
  // The log was cleared after connecting, so these are the three attempts of this one reset.
  EXPECT_EQ(model_.Count("p"), 3);
  model_.SetReply("p", std::nullopt);
  EXPECT_EQ(d->ReadHead(COMM_RESET, nullptr, nullptr, t.text), RESULT_OK);
  // A successful reset returns the serial number as its text.
  EXPECT_EQ(t.str(), "000000");
}

TEST_F(Pomfret, InitializeOnAFaultyLine) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*fault)(PomfretModel&);
    int result;
    int communications;
  };
  const Case cases[] = {
      {"silent", [](PomfretModel& m) { m.SetSilent(true); }, RESULT_NO_RESPONSE, 0},
      {"no RESET", [](PomfretModel& m) { m.SetReply("p", "OK\r\n"); }, RESULT_NO_RESPONSE, 0},
      {"setting without OK line", [](PomfretModel& m) { m.SetReply("024sc", "S\r\nREADY\r\n"); }, RESULT_FAILED, 1},
      {"version without OK line", [](PomfretModel& m) { m.SetReply("v", "Pomfret\r\nREADY\r\n"); }, RESULT_FAILED,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a new model on a port of its own, so no scripted fault carries over into the
    // next case.
    PomfretModel model;
    ASSERT_TRUE(model.Create("COM7"));
    c.fault(model);
    auto d = std::make_unique<LoadedDriver>(
        POMFRET_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), c.result);
    // Communications count as established once the reset is answered. The two later faults fail
    // the initialization but leave the flag at 1.
    EXPECT_EQ(d->Call("GetCommunications"), c.communications);
  }
}

TEST_F(Pomfret, VersionText) {
  auto d = Connected();
  struct Case {
    std::string reply;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {"A" + std::string(40, 'b') + "\r\nOK000000\r\n", "Abbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", RESULT_OK},
      {"\r\nOK000000\r\n", "undefined", RESULT_OK},
      {"Pomfret\r\n", "undefined", RESULT_RETRY},  // the OK line never comes
  };
  // The 41-character version is cut to what the driver keeps, and an empty line gives "undefined".
  // Without the OK line the text is "undefined" too, but the result asks for a retry.
  for (const Case& c : cases) {
    model_.SetReply("v", c.reply);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_VERSION, nullptr, nullptr, t.text), c.result);
    EXPECT_EQ(t.str(), c.text);
  }
}

TEST_F(Pomfret, CalibrationIsLeftToTheKeypad) {
  auto d = Connected();
  // The answer is set up first because ReadHead runs on this thread and would otherwise wait in
  // the message box.
  ui_->AnswerMessageBox("calibrate the instrument manually", IDOK);
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_CALIBRATE, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "CRIILL");
  // Connected cleared the log, so an empty one means that the calibration request sent nothing to
  // the instrument.
  EXPECT_TRUE(model_.Commands().empty());
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Pomfret, UvCheckReadsTheTextPassedIn) {
  auto d = Load(true);
  struct Case {
    const char* text;
    int result;
  };
  // Only a '1' in the fourth place gives 1. "001" has its '1' one place too early and ends before
  // the fourth character.
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"001", 0}, {"0001", 1}, {"0000", 0}};
  for (const Case& c : cases) {
    // The buffer is zeroed for each case, so nothing of an earlier text lies behind a shorter one.
    char buffer[8] = {};
    if (c.text != nullptr) std::strcpy(buffer, c.text);
    EXPECT_EQ(d->ReadHead(COMM_UVCHECK, nullptr, nullptr, c.text != nullptr ? buffer : nullptr), c.result)
        << (c.text != nullptr ? c.text : "null");
  }
}

TEST_F(Pomfret, CloseStoresThePlainBaudRateAndReleasesThePort) {
  ASSERT_TRUE(model_.Create(kPort));
  // The suffix is there to be dropped: the port must open with "9600w" in the settings, and
  // closing must write back "9600".
  auto d = Load(false, {{"BAUDRATE", "9600w"}});
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(d->Ini("MAIN", "BAUDRATE"), "9600");
  plat::serial::Port port;
  // The driver is still loaded at this point, so the port must have been released by COMM_CLOSE
  // and not by unloading.
  EXPECT_TRUE(port.Open(kPort));  // the driver no longer holds it
}

TEST_F(Pomfret, Emulation) {
  auto d = Load(true);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "KESTON Pomfret Ver.0000");
  EXPECT_EQ(d->Text("GetSerialNumber"), "000000");
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(d->ReadHead(COMM_CALCHECK, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(d->ReadHead(COMM_COLDRESET, nullptr, nullptr, t.text), RESULT_OK);

  std::vector<std::vector<double>> spectra;
  // Seven measurements go once round the six emulated spectra and one step further, so the seventh
  // must equal the first.
  for (int i = 0; i < 7; ++i) {
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
    spectra.push_back(data);
  }
  EXPECT_DOUBLE_EQ(spectra[0][4], 0.3925);
  EXPECT_DOUBLE_EQ(spectra[0][5], 0.5972);
  EXPECT_DOUBLE_EQ(spectra[0][6], 0.7302);
  // Compares the other five with the first only, not with one another.
  for (int i = 1; i < 6; ++i) EXPECT_NE(spectra[i], spectra[0]) << i;
  EXPECT_EQ(spectra[6], spectra[0]);
  // Covers the extrapolated ends as well as the measured values.
  for (double v : spectra[0]) EXPECT_GT(v, 0.0);
}

TEST_F(Pomfret, EmulatedCommandsEstablishCommunications) {
  auto d = Load(true);
  // No COMM_INIT is sent in this test, so the change from 0 to 1 comes from the measurement alone.
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  std::vector<double> data(40);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
}

// ---- The status dialog ------------------------------------------------------

plat::ui::Window* OpenStatusDialog() {
  // Returns the window only once it is visible, and null when no such dialog is open.
  for (const auto& top : plat::ui::TopLevelWindows())
    if (top.templateId == IDD_POMFRET_STATUS && top.visible) return top.window;
  return nullptr;
}

TEST_F(Pomfret, StatusDialog) {
  auto d = Load(true);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  ui_->SetPatience(10000);
  // A start value that neither a refused call (-1) nor a closed dialog (IDOK, IDCANCEL) returns,
  // so a result that was never stored is noticed.
  std::atomic<int> result{-100};
  // ControlPanel does not return until the dialog closes, so it runs on its own thread while this
  // one plays the user.
  std::thread runner([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_POMFRET_STATUS));
  EXPECT_EQ(d->Call("ControlPanel"), -1);  // one dialog at a time
  auto* dialog = static_cast<plat::ui::Dialog*>(OpenStatusDialog());
  ASSERT_NE(dialog, nullptr);
  auto field = [&](int id) { return dialog->GetDlgItemText(id); };
  // Refresh writes the system field after the calibration, mode, specular and version fields, so
  // once this text appears those four are filled.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return field(IDC_POMFRET_SYSTEM) == "Emulating Instrument"; }));
  EXPECT_EQ(field(IDC_POMFRET_CALIBRATION), "Calibrated");
  EXPECT_EQ(field(IDC_POMFRET_MODE), "Reflectance");
  EXPECT_EQ(field(IDC_POMFRET_SPECULAR), "Included");
  EXPECT_EQ(field(IDC_POMFRET_VERSION), "KESTON Pomfret Ver.0000");
  EXPECT_EQ(field(IDC_POMFRET_PROFILE), "Calvento is not installed on this computer.");
  EXPECT_FALSE(dialog->GetDlgItem(IDC_POMFRET_CALVENTO)->IsWindowEnabled());
  EXPECT_EQ(dialog->IsDlgButtonChecked(IDC_POMFRET_CALVENTO), 0);
  ui_->Cancel(IDD_POMFRET_STATUS);
  runner.join();
  EXPECT_EQ(result, IDCANCEL);
  // The second run can open only if the first gave the panel slot back; otherwise the call would
  // return -1.
  std::thread again([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_POMFRET_STATUS));
  ui_->Ok(IDD_POMFRET_STATUS);
  again.join();
  EXPECT_EQ(result, IDOK);
}

TEST_F(Pomfret, StatusDialogWithoutCommunications) {
  ASSERT_TRUE(model_.Create(kPort));
  // COMM_INIT is left out on purpose, so the driver has no communications when the dialog opens
  // although the model is there to answer.
  auto d = Load(false);
  ui_->SetPatience(10000);
  std::atomic<int> result{-100};
  std::thread runner([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_POMFRET_STATUS));
  auto* dialog = static_cast<plat::ui::Dialog*>(OpenStatusDialog());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(hubrix::test::WaitFor(
      [&] { return dialog->GetDlgItemText(IDC_POMFRET_SYSTEM) == "Communications Failure"; }));
  // Without communications Refresh skips the query and the fields that depend on it, so this one
  // was never filled.
  EXPECT_EQ(dialog->GetDlgItemText(IDC_POMFRET_CALIBRATION), "");
  ui_->Ok(IDD_POMFRET_STATUS);
  runner.join();
  EXPECT_EQ(result, IDOK);
  // Neither opening the dialog nor its refreshes may send anything while there are no
  // communications.
  EXPECT_TRUE(model_.Commands().empty());
}

}  // namespace
