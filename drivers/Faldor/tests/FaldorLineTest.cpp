// The Faldor and Faldane drivers end to end over a pseudo-terminal against
// the simulated instrument: connecting, the status conversion, calibrating,
// measuring with the display parameter, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "FaldorModel.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"

using hubrix::sim::FaldorModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM3";
// The status query's first time-out of 258 ms becomes 26 ms and the later
// ones 250 ms: room for a loaded machine between the model's reply and the
// driver's reading of it.
constexpr double kTimeScale = 0.1;

// The commands with the status query's retries after a time-out folded.
std::vector<std::string> WithoutRetries(std::vector<std::string> commands) {
  commands.erase(std::unique(commands.begin(), commands.end(),
                             [](const std::string& a, const std::string& b) { return a == "STR" && b == "STR"; }),
                 commands.end());
  return commands;
}

class Line : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(kTimeScale); }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Start(FaldorModel::Kind kind) {
    model_ = std::make_unique<FaldorModel>(kind);
    EXPECT_TRUE(model_->Create(kPort));
    auto d = std::make_unique<LoadedDriver>(
        kind == FaldorModel::Kind::kFaldor ? FALDOR_MODULE : FALDANE_MODULE,
        std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Connects to the uncalibrated instrument and calibrates when asked.
  void Connect(const LoadedDriver& d) {
    ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDYES);
    ui_->AnswerMessageBox("Prepare for Open Port Measurement", IDOK);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
  }
  std::string Op(const LoadedDriver& d, int operation, int* result = nullptr, double* data = nullptr) {
    char text[64] = {};
    const int r = d.ReadHead(operation, data, nullptr, text);
    if (result != nullptr) *result = r;
    return text;
  }
  static double Fraction(double percent) { return std::max(percent, 0.001) * 0.01; }

  std::unique_ptr<FaldorModel> model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Line, FaldorConnectsAndCalibratesZeroThenWhite) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(WithoutRetries(model_->Commands()),
            (std::vector<std::string>{"IDR", "IDR", "CPR", "STR", "UZC", "STR", "CAL", "STR"}));
  EXPECT_TRUE(model_->WhiteCalibrated());
  EXPECT_TRUE(model_->ZeroCalibrated());
  EXPECT_EQ(d->Call("Calibrated"), 1);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(Op(*d, COMM_RESET), "Faldor");
}

TEST_F(Line, FaldorStatusConversion) {
  // The status page's query makes one attempt with the short first time-out
  // (258 ms): scaled to 103 ms, so that a loaded machine's delay before the
  // model answers is not taken for silence.  Every case is answered at once;
  // the scaled cost is the instrument's 1500 ms pause before each command.
  plat::SetTimeScale(0.4);
  auto d = Start(FaldorModel::Kind::kFaldor);
  struct Case {
    const char* reply;
    const char* raw;
    int result;
  };
  const Case cases[] = {
      {"OK00,0,1,0,0\r", "9900000000000000", RESULT_OK},
      {"OK00,1,0,1,1\r", "1101000000001100", RESULT_OK},
      {"OK00,1,0,1,1,0,0,7\r", "1101000000001100", RESULT_OK},
      {"OK01\r", "9900000000000000", RESULT_OK},
      {"OK00\r", "1100000000000000", RESULT_OK},
      {"E-31 LAMP FAILURE\r", "E-31 ", RESULT_NO_STATUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    model_->SetReply("STR", c.reply);
    int result = -1;
    EXPECT_EQ(Op(*d, COMM_INSTRSTATUS, &result), c.raw);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(Line, FaldorMeasuresWithTheDisplayOnFive) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_->ClearLog();
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const auto cps = model_->CpsMessages();
  ASSERT_EQ(cps.size(), 2u);
  EXPECT_EQ(cps[0], "CPS,5,0,2.00,1.00,0,1,0,0,1,1,0,1,7");
  EXPECT_EQ(cps[1], "CPS,2,0,2.00,1.00,0,1,0,0,1,1,0,1,7");
  EXPECT_EQ(WithoutRetries(model_->Commands()),
            (std::vector<std::string>{"STR", "CPR", "CPS", "MES", "STR", "CPS"}));
  // 31 values from 400 nm; the ends extended from them.
  const auto sent = model_->LastMeasurement();
  std::vector<double> expected(40, 0.00001);
  for (int i = 0; i < 31; ++i) expected[4 + i] = Fraction(sent[i]);
  ExtrapolateSpectrum(expected.data(), 4, 4, 0);
  ExtrapolateSpectrum(expected.data(), 34, 5, 1);
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], expected[i], 1e-12) << i;
}

TEST_F(Line, FaldorFailedMeasurementKeepsTheValuesAndRestoresTheDisplay) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  std::string shortReply = "OK00";
  for (int i = 0; i < 30; ++i) shortReply += ",50.00";
  struct Case {
    const char* name;
    std::string reply;  // "": silence
    int result;
  };
  const Case cases[] = {
      {"error", "E-40 NOT READY\r", RESULT_REQUEST_FAILED},
      {"warning", "W-02 LOW BATTERY\r", RESULT_REQUEST_FAILED},
      {"30 values", shortReply + "\r", RESULT_REQUEST_FAILED},
      {"silence", "", RESULT_RETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->SetReply("MES", c.reply);
    model_->ClearLog();
    std::vector<double> data(40, -1.0);
    EXPECT_EQ(d->Measure(data.data()), c.result);
    EXPECT_EQ(data, std::vector<double>(40, -1.0));
    const auto cps = model_->CpsMessages();
    ASSERT_EQ(cps.size(), 2u);
    EXPECT_EQ(cps[1].substr(0, 6), "CPS,2,");
    EXPECT_EQ(model_->CurrentParameters().display, 2);
  }
  // A parameter block that cannot be read ends the measurement before "MES".
  model_->SetReply("MES", std::nullopt);
  model_->SetReply("CPR", "OK00,2,0,2.00\r");
  model_->ClearLog();
  std::vector<double> data(40, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_REQUEST_FAILED);
  EXPECT_EQ(model_->Count("MES"), 0);
}

// A parameter block holding a value that no "CPS" can carry back is not
// taken: the measurement fails before anything is written, and the
// instrument never receives a cut message.
TEST_F(Line, FaldorRefusesABlockItCannotWriteBack) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  const std::string head = "OK00,2,0,";
  const std::string tail = ",0,1,0,0,1,1,0,1,7\r";
  const std::pair<const char*, std::string> replies[] = {
      {"CMC l 1e300", head + "1e300,1.00" + tail},
      {"CMC c beyond a double", head + "2.00,1e999" + tail},
      {"CMC l not a number", head + "nan,1.00" + tail},
      {"display beyond an int", "OK00,4294967298,0,2.00,1.00,0,1,0,0,1,1,0,1,7\r"},
  };
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    model_->SetReply("CPR", reply);
    model_->ClearLog();
    std::vector<double> data(40, -1.0);
    EXPECT_EQ(d->Measure(data.data()), RESULT_REQUEST_FAILED);
    EXPECT_EQ(data, std::vector<double>(40, -1.0));
    EXPECT_EQ(model_->Peer().Received().find("CPS"), std::string::npos);
    EXPECT_EQ(model_->Count("MES"), 0);
  }
  // With a sound block again the measurement goes as before.
  model_->SetReply("CPR", std::nullopt);
  model_->ClearLog();
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(model_->CpsMessages(), (std::vector<std::string>{"CPS,5,0,2.00,1.00,0,1,0,0,1,1,0,1,7",
                                                             "CPS,2,0,2.00,1.00,0,1,0,0,1,1,0,1,7"}));
}

TEST_F(Line, FaldorUncalibratedMeasurementIsRefusedWithoutMes) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::vector<double> data(40, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  EXPECT_EQ(model_->Count("MES"), 0);
  EXPECT_EQ(data, std::vector<double>(40, -1.0));
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, FaldorSpecularCheck) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  int result = -1;
  Op(*d, COMM_STATUS_REFRESH, &result);
  EXPECT_EQ(result, 0);  // calibrated, same position
  model_->SetSpecularExcluded(true);
  ui_->AnswerMessageBox("Specular Component position does not correspond", IDNO);
  Op(*d, COMM_STATUS_REFRESH, &result);
  EXPECT_EQ(result, 3);
  model_->SetCalibrated(false, false);
  EXPECT_EQ(Op(*d, COMM_STATUS_REFRESH, &result).substr(0, 1), "X");
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, FaldorOnAnEchoingLineGivesUpAfterFourIdentityQueries) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  model_->SetEcho(true);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_NO_INSTRUMENT);
  EXPECT_EQ(model_->Count("IDR"), 4);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
}

TEST_F(Line, CloseReleasesThePort) {
  for (auto kind : {FaldorModel::Kind::kFaldor, FaldorModel::Kind::kFaldane}) {
    auto d = Start(kind);
    ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
    ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    plat::serial::Port other;
    EXPECT_FALSE(other.Open(kPort));
    EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
    EXPECT_EQ(d->Call("GetCommunications"), 0);
    EXPECT_TRUE(other.Open(kPort));
  }
}

TEST_F(Line, EmulationTouchesNoLine) {
  for (auto kind : {FaldorModel::Kind::kFaldor, FaldorModel::Kind::kFaldane}) {
    auto d = Start(kind);
    ASSERT_EQ(d->Call("SetEmulationMode", 1), RESULT_OK);
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_NO_STATUS);  // every reply is empty
    EXPECT_EQ(model_->Peer().Received(), "");
  }
}

// ---- Faldor's settings dialog ------------------------------------------------

constexpr int kSettings = 7510;

// A number field whose text is not wholly a number in range is refused with
// the dialog's message, never read up to the first character that is not a
// number ("2,5" is not 2), and nothing reaches the instrument.
TEST_F(Line, SettingsDialogRefusesNumbersThatAreNotWholeOrInRange) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_->ClearLog();
  constexpr const char* kCmcL = "Please enter a CMC l value between 0.1 and 10.0";
  constexpr const char* kCmcC = "Please enter a CMC c value between 0.1 and 10.0";
  struct Case {
    int control;
    const char* typed;
    const char* message;
    const char* then;  // what the operator types next
  } cases[] = {
      {1055, "10.5", kCmcL, "2.00"}, {1055, "2,5", kCmcL, "2.00"}, {1055, "2x", kCmcL, "2.00"},
      {1056, "0.05", kCmcC, "1.00"}, {1056, "2,5", kCmcC, "1.00"}, {1056, "", kCmcC, "1.00"},
      {1058, "7.5", "Please enter an integer.", "7"},
  };
  for (const Case& c : cases) {
    ui_->SetText(kSettings, c.control, c.typed);
    ui_->Ok(kSettings);
    ui_->AnswerMessageBox(c.message, IDOK);
    ui_->SetText(kSettings, c.control, c.then);
  }
  ui_->Cancel(kSettings);
  EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(model_->CpsMessages().empty());
  EXPECT_EQ(model_->Count("CPR"), 1);
}

TEST_F(Line, SettingsDialogWritesOneCpsPerChangedField) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_->ClearLog();
  ui_->Select(kSettings, 1008, 3);  // display
  ui_->Select(kSettings, 1054, 0);  // observer
  ui_->Ok(kSettings);
  EXPECT_EQ(d->Call("ControlPanel"), IDOK);
  EXPECT_TRUE(ui_->WaitIdle());
  const auto cps = model_->CpsMessages();
  ASSERT_EQ(cps.size(), 2u);
  EXPECT_EQ(cps[0], "CPS,3,0,2.00,1.00,0,1,0,0,1,1,0,1,7");
  EXPECT_EQ(cps[1], "CPS,3,0,2.00,1.00,0,1,0,0,1,0,0,1,7");
  EXPECT_EQ(model_->CurrentParameters().observer, 0);
}

// What the operator typed or chose survives the dialog's 10 s refresh and
// reaches the instrument at OK.
TEST_F(Line, SettingsDialogKeepsWhatTheOperatorChangedThroughARefresh) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_->ClearLog();
  std::atomic<int> result{-100};
  std::thread panel([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(kSettings));
  ui_->SetText(kSettings, 1055, "2.5");  // CMC l
  ui_->SetText(kSettings, 1058, "9");    // target number
  ui_->Select(kSettings, 1008, 3);       // display
  ui_->Click(kSettings, 1045);           // auto print on
  ASSERT_TRUE(ui_->WaitIdle());
  // Two status queries later at least one whole refresh has run since.
  const int queries = model_->Count("STR");
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return model_->Count("STR") >= queries + 2; }, 30000));
  ui_->Ok(kSettings);
  panel.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(ui_->WaitIdle());
  const auto cps = model_->CpsMessages();
  ASSERT_EQ(cps.size(), 4u);  // display, auto print, target number, CMC l
  EXPECT_EQ(cps.back(), "CPS,3,0,2.50,1.00,1,1,0,0,1,1,0,1,9");
  EXPECT_DOUBLE_EQ(model_->CurrentParameters().cmcL, 2.5);
  EXPECT_EQ(model_->CurrentParameters().target, 9);
}

// Two calls at the same moment from two threads: one dialog opens, the
// other call returns -1 at once.
TEST_F(Line, SettingsDialogOpensOnceForTwoCallsAtOnce) {
  auto d = Start(FaldorModel::Kind::kFaldor);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  std::latch start(2);
  std::atomic<int> results[2] = {-100, -100};
  auto call = [&](int i) {
    start.arrive_and_wait();
    results[i] = d->Call("ControlPanel");
  };
  std::thread first(call, 0), second(call, 1);
  ASSERT_TRUE(ui_->WaitForDialog(kSettings));
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return results[0] == -1 || results[1] == -1; }));
  ui_->Cancel(kSettings);
  first.join();
  second.join();
  EXPECT_EQ(std::min(results[0].load(), results[1].load()), -1);
  EXPECT_EQ(std::max(results[0].load(), results[1].load()), IDCANCEL);
  EXPECT_TRUE(ui_->WaitIdle());
}

// ---- Faldane ---------------------------------------------------------------

TEST_F(Line, FaldaneStatusConversion) {
  auto d = Start(FaldorModel::Kind::kFaldane);
  struct Case {
    const char* reply;
    const char* raw;  // "": the raw status before stays
    int result;
  };
  const Case cases[] = {
      {"OK00,W=1,S=0\rEND\r", "9100000000000000", RESULT_OK},
      {"OK00,W=0,S=1\rEND\r", "1101000000000000", RESULT_OK},
      {"E-12 OPEN\rEND\r", "E-12 ", RESULT_NO_STATUS},
      {"OK00,W\rEND\r", "E-12 ", RESULT_NO_STATUS},  // too short: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    model_->SetReply("STR", c.reply);
    int result = -1;
    EXPECT_EQ(Op(*d, COMM_INSTRSTATUS, &result), c.raw);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(Line, FaldaneMeasurementKeepsEveryMeasuredValue) {
  auto d = Start(FaldorModel::Kind::kFaldane);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  FaldorModel::Values v = FaldorModel::DefaultValues(3);
  v[16] = 20.0, v[17] = 30.0;  // 540 nm and 550 nm: not the 530 nm value
  v[15] = 10.0;
  model_->SetMeasurement(v);
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  for (int i = 0; i < 33; ++i) EXPECT_NEAR(data[2 + i], Fraction(v[i]), 1e-12) << i;
  EXPECT_EQ(data[0], data[2]);
  EXPECT_EQ(data[1], data[2]);
  for (int i = 35; i < 40; ++i) EXPECT_EQ(data[i], data[34]) << i;
  EXPECT_NE(data[18], data[17]);
  EXPECT_NE(data[19], data[17]);

  // Short of 33 values: nothing changes.
  std::string shortReply = "1100000000000000\r";
  for (int i = 0; i < 33; ++i) shortReply += i < 32 ? "50.00\r" : "\r";
  model_->SetReply("MES", shortReply);
  std::vector<double> untouched(40, -1.0);
  EXPECT_EQ(d->Measure(untouched.data()), RESULT_REQUEST_FAILED);
  EXPECT_EQ(untouched, std::vector<double>(40, -1.0));
}

TEST_F(Line, FaldaneCalibrationRepliesThatFail) {
  auto d = Start(FaldorModel::Kind::kFaldane);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  struct Case {
    const char* command;
    const char* reply;
    int operation;
    const char* place;
    const char* retry;
  };
  const Case cases[] = {
      {"UZC", "OK03\rDONE\r", COMM_BLACKCAL, "Prepare for Open Port Measurement", "E-100"},
      {"UZC", "E-05\rDONE\r", COMM_BLACKCAL, "Prepare for Open Port Measurement", "E-100"},
      {"CAL", "E-07\rDONE\r", COMM_WHITECAL, "WHITE Calibration Tile", "E-101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.reply);
    model_->SetReply(c.command, c.reply);
    model_->SetCalibrated(false, false);
    ui_->AnswerMessageBox(c.place, IDOK);
    ui_->AnswerMessageBox(c.retry, IDNO);
    int result = -1;
    Op(*d, c.operation, &result);
    EXPECT_EQ(result, RESULT_FAILED);
    EXPECT_TRUE(ui_->WaitIdle());
    model_->SetReply(c.command, std::nullopt);
  }
}

}  // namespace

// Nobody at the instrument: an emulated session (whose transaction has no
// replies, so no calibration can succeed) or an instrument gone silent after
// the connection.  Every prompt takes its default button, and the
// calibration ends "not calibrated" after one round of its questions, not
// asking again for ever.
TEST_F(Line, UnattendedCalibrationThatCannotSucceedEnds) {
  struct Case {
    const char* name;
    FaldorModel::Kind kind;
    bool emulated;
    int connect;  // the connection's result
    std::vector<const char*> prompts;  // the unanswered prompts, in turn
  };
  const Case cases[] = {
      {"Faldor emulated", FaldorModel::Kind::kFaldor, true, RESULT_NO_STATUS,
       {"Prepare for Open Port Measurement", "E-100"}},
      {"Faldane emulated", FaldorModel::Kind::kFaldane, true, RESULT_NO_STATUS,
       {"Prepare for Open Port Measurement", "E-100"}},
      {"Faldor silent", FaldorModel::Kind::kFaldor, false, RESULT_OK, {"Prepare for Open Port Measurement", "E-100"}},
      {"Faldane silent", FaldorModel::Kind::kFaldane, false, RESULT_OK,
       {"Prepare for Open Port Measurement", "E-100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Start(c.kind);
    if (c.emulated) {
      ASSERT_EQ(d->Call("SetEmulationMode", 1), RESULT_OK);
    } else {
      ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
    }
    ASSERT_EQ(d->Call("InitializeDriver"), c.connect);
    ASSERT_TRUE(ui_->WaitIdle());
    if (!c.emulated) {
      model_->SetSilent(true);
      plat::SetTimeScale(0.01);
    }

    std::vector<std::string> unanswered;
    const int result = d->CallUnattended("PerformCalibration", unanswered);
    plat::SetTimeScale(kTimeScale);

    EXPECT_EQ(result, RESULT_FAILED);
    EXPECT_EQ(d->Call("Calibrated"), 0);
    ASSERT_EQ(unanswered.size(), c.prompts.size());
    for (std::size_t i = 0; i < c.prompts.size(); ++i)
      EXPECT_NE(unanswered[i].find(c.prompts[i]), std::string::npos) << unanswered[i];
    if (c.emulated) {
      EXPECT_EQ(model_->Peer().Received(), "");
    }
  }
}
