// The Halset instrument module against the instrument model over a real
// pseudo-terminal, with a scripted operator.  Built once per model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <functional>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Gen3Log.h"
#include "HalsetInstrument.h"
#include "HalsetModule.h"
#include "HalsetPanel.h"
#include "ProfilerSetup.h"
#include "res/CorePanelIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "expiration/CalibrationExpiration.h"
#include "serial/DriverPort.h"

void SetDriverDefaults() { halset::SetHalsetDefaults(); }

namespace {

using hubrix::sim::HalsetInstrument;
using Operator = HalsetInstrument::Operator;

constexpr bool kHalwin = std::string_view(HALSET_MODEL_NAME) == "Halwin";
// Waits run at this fraction of their time.
constexpr double kScale = 0.05;

// The registers written, in order (a write goes out once per try of the
// port's transaction, which gets no answer).
std::vector<std::string> Writes(const std::vector<std::string>& commands) {
  std::vector<std::string> w;
  for (const std::string& c : commands)
    if (c.size() == 4 && c[0] == 'w' && c != "wake" && (w.empty() || w.back() != c)) w.push_back(c);
  return w;
}

// The threads of this process.
std::size_t ThreadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

long Count(const std::vector<std::string>& commands, const std::string& key) {
  return std::count(commands.begin(), commands.end(), key);
}

class HalsetLine : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(kScale);
    SetDriverDefaults();
    g_bConnected = 0;
    std::strcpy(stComm.szPort, "COM3");
    ASSERT_TRUE(model.Create("COM3"));
    model.Line().SetBaud(0);
    ui->SetPatience(2000);
  }
  void TearDown() override {
    DriverCommPort().Close();
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    plat::SetTimeScale(0);
  }
  int Op(int op, double* data = nullptr, int* argument = nullptr) {
    return ReadHead(op, data, argument, text);
  }
  // Connects at a quarter of the real time: the wake-up frame's answer then
  // has 250 ms, not 50, to come before the first register read (an answer
  // later than that is read as the start of the register's reply).
  void Connect() {
    plat::SetTimeScale(0.25);
    const int result = Op(COMM_INIT);
    plat::SetTimeScale(kScale);
    ASSERT_EQ(result, 0);
    model.Line().ClearLog();
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  HalsetInstrument model{kHalwin ? HalsetInstrument::Model::kHalwin : HalsetInstrument::Model::kHalsey};
  char text[64] = {};
};

TEST_F(HalsetLine, ConnectWritesOnlyTheRegistersThatDiffer) {
  model.SetRegister("0f8", 1);  // must become 0
  model.SetRegister("0f9", 0);  // holds its value already
  ASSERT_EQ(Op(COMM_INIT), 0);
  EXPECT_EQ(Writes(model.Line().Commands()), (std::vector<std::string>{"w0fd", "w0f8", "w0f1"}));
  EXPECT_EQ(model.Register("0f8"), 0);
  EXPECT_EQ(model.Register("0f1"), 1);
  // One wake-up for the whole connection: the wakes the instrument saw are
  // one run, the tries of one transaction (a loaded machine may leave the
  // answer later than a try's time limit, and the port then sends it again).
  {
    const std::vector<std::string> commands = model.Line().Commands();
    std::vector<std::string> runs;
    for (const std::string& c : commands)
      if (runs.empty() || runs.back() != c) runs.push_back(c);
    EXPECT_EQ(Count(runs, "wake"), 1);
    EXPECT_EQ(model.Wakes(), Count(commands, "wake"));
  }
  EXPECT_STREQ(text, HALSET_MODEL_NAME "004660");
  EXPECT_STREQ(stComm.szSerialNumber, HALSET_MODEL_NAME "004660");
  EXPECT_EQ(g_bConnected, 1);
  EXPECT_EQ(stComm.bCommunications, 1);
  EXPECT_STREQ(g_szInstrumentStatus, "CREILM");

  // Connected: operation 0 reports the serial number without traffic.
  model.Line().ClearLog();
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(Op(COMM_INIT), 0);
  EXPECT_STREQ(text, HALSET_MODEL_NAME "004660");
  EXPECT_TRUE(model.Line().Commands().empty());
}

TEST_F(HalsetLine, OtherOperationsConnectFirst) {
  EXPECT_EQ(Op(COMM_VERSION), 0);
  EXPECT_EQ(g_bConnected, 1);
  EXPECT_STREQ(text, kHalwin ? "Halwin Ver. 2.10.417" : "Halsey Ver. 2.10.417");
}

TEST_F(HalsetLine, SerialNumberReplies) {
  struct Case {
    const char* reply;
    int result;
    const char* serial;
  } cases[] = {
      {"12\r\n34\r\n", 0, HALSET_MODEL_NAME "004660"},
      {"FF\r\nFF\r\n", 0, HALSET_MODEL_NAME "005535"},  // six digits, the first two '0'
      {"12\r\n\r\n\r\n", RESULT_BAD_SERIAL, "kept"},  // one token
      {"12\r\nzz\r\n", RESULT_BAD_SERIAL, "kept"},    // not hexadecimal
      {"", RESULT_NO_RESPONSE, "kept"},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    model.Line().SetReply("serial", std::string(c.reply));
    std::strcpy(stComm.szSerialNumber, "kept");
    EXPECT_EQ(halset::ReadSerialNumber(stComm.szSerialNumber, sizeof stComm.szSerialNumber), c.result);
    EXPECT_STREQ(stComm.szSerialNumber, c.serial);
  }
}

TEST_F(HalsetLine, StatusLettersFromTheRegisters) {
  struct Case {
    int calibration, aperture;
    const char* status;
  } cases[] = {{3, 0, "CREILS"}, {3, 1, "CREILM"}, {0, 2, "XREILL"}, {1, 7, "XREILL"}};
  Connect();
  for (const Case& c : cases) {
    model.SetRegister("004", c.calibration);
    model.SetRegister("19b", c.aperture);
    EXPECT_EQ(Op(COMM_STATUS), 0);
    EXPECT_STREQ(text, c.status);
  }
}

TEST_F(HalsetLine, RegisterFailuresArePassedOn) {
  Connect();
  struct Case {
    const char* reply;
    int result;
  } cases[] = {{"", RESULT_NO_RESPONSE}, {"0x\r\n", RESULT_INVALID_RESPONSE}, {"3\r\n", RESULT_NO_RESPONSE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    model.Line().SetReply("r004", std::string(c.reply));
    std::strcpy(g_szInstrumentStatus, "CREILM");
    EXPECT_EQ(Op(COMM_STATUS), c.result);
    EXPECT_STREQ(g_szInstrumentStatus, "CREILM");  // a dead line is not "not calibrated"
    EXPECT_EQ(halset::SetUpInstrument(nullptr), 0);  // "004" is not a set-up register
  }
  model.Line().SetReply("r0fb", std::string());
  EXPECT_EQ(Op(COMM_RESET), RESULT_NO_RESPONSE);
}

TEST_F(HalsetLine, SetUpStopsAtARegisterThatDoesNotTakeItsValue) {
  Connect();
  model.SetRegister("0fd", 0);
  model.SetRegister("0db", 5);
  model.SetReadOnly("0db");
  std::strcpy(stComm.szSerialNumber, "kept");
  EXPECT_EQ(Op(COMM_RESET), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(Writes(model.Line().Commands()), (std::vector<std::string>{"w0fd"}));
  EXPECT_STREQ(stComm.szSerialNumber, "kept");
}

TEST_F(HalsetLine, SilenceOffersEmulationAndFailsWithNoResponse) {
  model.Line().SetSilent(true);
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  EXPECT_EQ(Op(COMM_INIT), RESULT_NO_RESPONSE);
  EXPECT_EQ(g_bConnected, 0);
  EXPECT_EQ(stComm.bEmulationMode, 0);
}

TEST_F(HalsetLine, CalibrationRepeatsOnOkUntilCalibrated) {
  Connect();
  model.SetRegister("004", 0);
  model.SetOperator(Operator::kCalibratesLater, 3);
  for (int i = 0; i < 3; ++i) ui->AnswerMessageBox("placed in calibration mode", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), 0);
  EXPECT_EQ(Count(model.Line().Commands(), "22y"), 3);
  EXPECT_EQ(g_szCalibrationStatus[0], 'C');
}

TEST_F(HalsetLine, CancelWhileNotCalibratedIs101) {
  Connect();
  model.SetRegister("004", 0);
  model.SetOperator(Operator::kNever);
  ui->AnswerMessageBox("placed in calibration mode", IDCANCEL);
  ui->AnswerMessageBox("You have cancelled calibration", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(g_szCalibrationStatus[0], 'X');
}

TEST_F(HalsetLine, UnattendedCalibrationEndsCancelled) {
  Connect();
  model.SetRegister("004", 0);
  model.SetOperator(Operator::kNever);
  ui->SetPatience(200);  // nobody answers: each prompt takes its default button
  EXPECT_EQ(Op(COMM_WHITECAL), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(Count(model.Line().Commands(), "22y"), 1);
  ASSERT_EQ(unexpected.size(), 2u);
  EXPECT_NE(unexpected[0].find("placed in calibration mode"), std::string::npos);
  EXPECT_NE(unexpected[1].find("You have cancelled calibration"), std::string::npos);
  unexpected.clear();
}

void ExpectMeasured(const double* data, const HalsetInstrument::Values& percent) {
  for (int k = 0; k < halset::kMeasuredCount; ++k)
    EXPECT_NEAR(data[4 + k], std::max(percent[static_cast<std::size_t>(k)], 0.001) * 0.01, 1e-9) << k;
  for (int i : {0, 1, 2, 3, 35, 36, 37, 38, 39}) EXPECT_GT(data[i], 0.0) << i;
}

TEST_F(HalsetLine, MeasurementValuesFloorAndEnds) {
  HalsetInstrument::Values percent = HalsetInstrument::DefaultValues();
  percent[0] = 0.0;  // 400 nm: raised to the floor
  percent[5] = -2.0;
  model.SetMeasurement(percent);
  Connect();
  double data[40] = {};
  EXPECT_EQ(Op(COMM_MEASURE, data), 0);
  ExpectMeasured(data, percent);
  EXPECT_NEAR(data[34], 0.80, 1e-9);  // the trailing lines do not replace 700 nm
  EXPECT_STREQ(text, "CREILM");
}

TEST_F(HalsetLine, BadMeasurementRepliesLeaveTheDataAlone) {
  Connect();
  plat::SetTimeScale(0.02);  // a short reply and silence wait out every try
  const std::string good = model.MeasurementText();
  std::string notNumber = good;
  notNumber.replace(notNumber.find("460nm S") + 7, 8, "  4x.000");
  std::string fewLines = good;  // 668 characters but only 30 values
  fewLines.replace(fewLines.find("700nm"), 15, std::string(15, ' '));
  const struct Case {
    const char* what;
    std::string reply;
    int result;
  } cases[] = {
      {"short", good.substr(0, 600), RESULT_MEASUREMENT_HALTED},
      {"not a number", notNumber, RESULT_MEASUREMENT_HALTED},
      {"30 values", fewLines, RESULT_MEASUREMENT_HALTED},
      {"silence", "", RESULT_NO_RESPONSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model.Line().SetReply("m", c.reply);
    double data[40];
    std::fill(std::begin(data), std::end(data), -7.0);
    EXPECT_EQ(Op(COMM_MEASURE, data), c.result);
    EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == -7.0; }));
  }
  model.Line().SetReply("m", std::nullopt);
  double data[40] = {};
  EXPECT_EQ(Op(COMM_MEASURE, data), 0);  // the line is still usable
}

TEST_F(HalsetLine, NotCalibratedMeasurementAsksFirst) {
  Connect();
  model.SetRegister("004", 0);
  ui->AnswerMessageBox("not calibrated", IDNO);
  double data[40] = {};
  EXPECT_EQ(Op(COMM_MEASURE, data), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(model.Measurements(), 0);

  ui->AnswerMessageBox("not calibrated", IDYES);
  ui->AnswerMessageBox("placed in calibration mode", IDOK);
  ui->AnswerMessageBox("Calibration is complete", IDOK);
  EXPECT_EQ(Op(COMM_MEASURE, data), 0);
  EXPECT_EQ(model.Measurements(), 1);
}

TEST_F(HalsetLine, ExpiredCalibrationTakesNoMeasurement) {
  Connect();
  CCalibrationExpiration& expiry = TheCalibrationExpiration();
  expiry.SetDriverFiles(plat::HomeDir(), HALSET_MODEL_NAME);
  expiry.Load("");
  expiry.Restart();  // calibrated now (a fresh file holds no calibration date)
  for (int op : {COMM_MEASURE, COMM_TRIGGER}) {
    expiry.SetTimeLimitEnabled(1);
    expiry.SetExpirationSpan(-60);  // a minute before the calibration: expired
    ui->AnswerMessageBox("The calibration has expired", IDOK);
    double data[40];
    std::fill(std::begin(data), std::end(data), -7.0);
    int noPrompt = 0;
    EXPECT_EQ(Op(op, data, &noPrompt), RESULT_CALIBRATION_EXPIRED) << op;
    EXPECT_STREQ(text, "XREILM");
    EXPECT_EQ(g_szCalibrationStatus[0], 'X');
    EXPECT_EQ(data[4], -7.0);
  }
  EXPECT_EQ(model.Measurements(), 0);
  expiry.SetTimeLimitEnabled(0);
}

TEST_F(HalsetLine, TriggeredMeasurementWithoutPrompt) {
  Connect();
  model.SetKeyPress(400, 100);
  int noPrompt = 0;
  double data[40] = {};
  EXPECT_EQ(Op(COMM_TRIGGER, data, &noPrompt), 0);
  ExpectMeasured(data, HalsetInstrument::DefaultValues());
  EXPECT_STREQ(text, "CREILM");
  EXPECT_STREQ(g_szMeasurementStatus, "CREILM");
  EXPECT_EQ(model.Measurements(), 1);
}

TEST_F(HalsetLine, KeyNoticeInTwoPartsIsReadWhole) {
  Connect();
  // The rest comes after a whole read slice but within the next one; at
  // this scale the slices leave a loaded machine hundreds of milliseconds.
  plat::SetTimeScale(0.5);
  model.SetKeyPress(400, 100, 1500);
  int noPrompt = 0;
  double data[40] = {};
  EXPECT_EQ(Op(COMM_TRIGGER, data, &noPrompt), 0);
  ExpectMeasured(data, HalsetInstrument::DefaultValues());
}

TEST_F(HalsetLine, TriggeredMeasurementKeepsAPortThatIsNotHeldOpen) {
  stComm.bHoldPortOpen = 0;
  Connect();
  EXPECT_FALSE(DriverCommPort().IsOpen());
  model.SetKeyPress(400, 100);
  double data[40] = {};
  EXPECT_EQ(Op(COMM_TRIGGER, data, nullptr), 0);
  EXPECT_NEAR(data[4], 0.20, 1e-9);
  EXPECT_FALSE(DriverCommPort().IsOpen());
}

TEST_F(HalsetLine, AbortedTriggerEndsPromptlyAndTheLineStaysUsable) {
  Connect();
  model.SetKeyPress(std::nullopt);
  ui->Cancel(HALSET_MODEL_NAME);
  int prompt = 1;
  double data[40];
  std::fill(std::begin(data), std::end(data), -7.0);
  const std::size_t threads = ThreadCount();
  const std::uint32_t start = plat::TickCount();
  EXPECT_EQ(Op(COMM_TRIGGER, data, &prompt), RESULT_CALIBRATION_CANCELLED);
  EXPECT_EQ(ThreadCount(), threads);  // the worker has ended
  // Ended by the abort, not by the waits that end a trigger with no key
  // press (45 s at the least): at this scale one read slice after the abort
  // is 50 ms, and half the waits leave a loaded machine over a second to
  // press Cancel and notice it.
  EXPECT_LT(plat::TickCount() - start, 45000u / 2) << ui->LogText();
  EXPECT_EQ(data[0], -7.0);
  EXPECT_TRUE(ui->LogContains("Abort Measurement")) << ui->LogText();
  EXPECT_EQ(Op(COMM_STATUS), 0);
  EXPECT_STREQ(text, "CREILM");
}

TEST_F(HalsetLine, NoKeyPressEndsAfterBothWaits) {
  Connect();
  model.SetKeyPress(std::nullopt);
  int noPrompt = 0;
  double data[40] = {};
  const std::uint32_t start = plat::TickCount();
  EXPECT_EQ(Op(COMM_TRIGGER, data, &noPrompt), RESULT_CALIBRATION_CANCELLED);
  const std::uint32_t elapsed = plat::TickCount() - start;
  EXPECT_GE(elapsed, 45000u);
  EXPECT_LT(elapsed, 45000u + 15000u + 30000u);
}

TEST_F(HalsetLine, EmulationNeverReachesThePort) {
  stComm.bEmulationMode = 1;
  EXPECT_EQ(Op(COMM_INIT), 0);
  EXPECT_STREQ(text, HALSET_MODEL_NAME "000000");
  EXPECT_EQ(Op(COMM_STATUS), 0);
  EXPECT_STREQ(text, "CREILL");
  EXPECT_EQ(Op(COMM_VERSION), 0);
  EXPECT_STREQ(text, "Halwin Ver. 0000\r\n");
  ui->AnswerMessageBox("placed in calibration mode", IDOK);
  EXPECT_EQ(Op(COMM_WHITECAL), 0);  // the emulated instrument is calibrated
  double data[40] = {};
  EXPECT_EQ(Op(COMM_MEASURE, data), RESULT_MEASUREMENT_HALTED);
  int prompt = 0;
  EXPECT_EQ(Op(COMM_TRIGGER, data, &prompt), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(g_bConnected, 0);
  EXPECT_FALSE(DriverCommPort().IsOpen());
  EXPECT_TRUE(model.Line().Commands().empty());
  EXPECT_EQ(model.Line().Peer().Received(), "");
}

TEST_F(HalsetLine, OperationsWithoutTraffic) {
  Connect();
  struct Case {
    int op;
    const char* status;
    int result;
  } cases[] = {
      {COMM_UVCHECK, "XXX1", 1}, {COMM_UVCHECK, "XXX0", 0}, {COMM_UVCHECK, "XX", 0},
      {COMM_SET_APERTURE_SIZE, "", 0}, {COMM_SET_LENS_SIZE, "", 0}, {COMM_HEADSYNC, "", 0},
  };
  for (const Case& c : cases) {
    std::strcpy(text, c.status);
    EXPECT_EQ(Op(c.op), c.result) << c.op;
  }
  EXPECT_EQ(ReadHead(COMM_UVCHECK, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadHead(COMM_STATUS, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ReadHead(COMM_MEASURE, nullptr, nullptr, nullptr), 0);
  model.Line().ClearLog();
  EXPECT_EQ(Op(COMM_REFLECT), 0);
  EXPECT_EQ(Op(COMM_INSTRSTATUS), 0);
  EXPECT_EQ(Op(250), 0);
  EXPECT_TRUE(model.Line().Commands().empty());
}

TEST_F(HalsetLine, OperationsAreTracedInTheLog) {
  const std::string path = plat::HomeDir() + "/halset.log";
  hubrix::gen3::TheDiagnosticsLog().Open(path.c_str());
  Connect();
  double data[40] = {};
  EXPECT_EQ(Op(COMM_MEASURE, data), 0);
  hubrix::gen3::TheDiagnosticsLog().Open("");
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string log = all.str();
  EXPECT_NE(log.find(":  COMM_INIT\r\n"), std::string::npos);
  EXPECT_NE(log.find(":  m\rg\r\r\n\r\n"), std::string::npos);  // the command as sent
  EXPECT_NE(log.find(":  COMM_MEASURE\r\n\r\n"), std::string::npos);
}

}  // namespace

// The control panel: the status page's fields from the instrument, its
// refresh timer, the profiling choice, and one sheet at a time.
class HalsetPanel : public HalsetLine {
 protected:
  // Runs the panel; once the timer has refreshed the page (a second version
  // read), a second call and the operator's `actions` follow from another thread.
  int RunPanel(const std::function<void()>& actions, int& secondCall) {
    std::thread helper([&] {
      model.Line().WaitCommands([](const std::vector<std::string>& c) { return Count(c, "v") >= 2; });
      secondCall = ControlPanel();
      actions();
    });
    const int result = ControlPanel();
    helper.join();
    return result;
  }
};

TEST_F(HalsetPanel, FieldsTimerAndOneSheetAtATime) {
  Connect();
  int second = 0;
  EXPECT_EQ(RunPanel([&] { ui->Ok(IDD_STATUS_PAGE); }, second), IDOK);
  EXPECT_EQ(second, -1);
  for (const char* shown : {"Communications Established", "Calibrated", "Reflectance", "Excluded", "Included",
                            HALSET_MODEL_NAME "004660", "Calvento is not installed on this computer."})
    EXPECT_TRUE(ui->LogContains(shown)) << shown;
  EXPECT_TRUE(ui->LogContains("caption \"" HALSET_MODEL_NAME "\""));
  EXPECT_EQ(stComm.bCalventoEnabled, 1);
}

TEST_F(HalsetPanel, ProfilingChoiceTakenOnOk) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  const std::string file = plat::HomeDir() + "/profile.prf";
  hubrix::sim::ProfileFileContents contents;
  contents.serial = HALSET_MODEL_NAME "004660";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(contents.serial, file));
  Connect();
  int second = 0;
  EXPECT_EQ(RunPanel(
                [&] {
                  ui->Check(IDD_STATUS_PAGE, IDC_STATUS_CALVENTO, false);
                  ui->Ok(IDD_STATUS_PAGE);
                },
                second),
            IDOK);
  EXPECT_TRUE(ui->LogContains("Calvento is enabled"));
  EXPECT_TRUE(ui->LogContains("Calvento has been turned off by the user."));
  EXPECT_EQ(stComm.bCalventoEnabled, 0);
}
