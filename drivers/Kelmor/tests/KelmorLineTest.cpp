// The Kelmor family drivers end to end over a pseudo-terminal against the
// simulated instrument: connecting, calibrating, measuring, stored samples,
// upload, and the faults of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "KelmorModel.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"

using hubrix::sim::KelmorModel;
using hubrix::test::LoadedDriver;

namespace {

// The model is created on this port and Load writes it into the settings, so both ends must use
// the same constant.
constexpr const char kPort[] = "COM3";
// Instrument time-outs of 2500 ms become 125 ms: room for a loaded machine
// between the model's reply and the driver's reading of it.
constexpr double kTimeScale = 0.05;
// Kelmor and Kelmark ask with these words; Kelvane says "for the position" instead. Tests that run
// over all three libraries match on the shared part, "not calibrated for the".
constexpr const char kCalibrateQuestion[] = "not calibrated for the current position";

// Each test holds its driver in a local variable, so the driver is destroyed before TearDown and
// before model_ and ui_. The model must exist first, since InitializeDriver talks to it.
class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(kTimeScale);
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // The settings are taken by value so that the port and the emulation switch can be added to the
  // caller's own. Emulation is turned off explicitly to make the driver use the line.
  std::unique_ptr<LoadedDriver> Load(const char* module = KELMOR_MODULE,
                                     std::vector<LoadedDriver::Setting> main = {}) {
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", "0"});
    if (std::string(module) == DUNMORE_MODULE) {
      // The Dunmore library keeps its settings under the instrument's name.
      const auto dir = std::filesystem::path(hubrix::test::CurrentHome()) / "drivers" / "Dunmore";
      std::filesystem::create_directories(dir);
      // These are written before the LoadedDriver is built, so they are in place when the library
      // is loaded.
      for (const auto& [key, value] : main) {
        EXPECT_TRUE(plat::profile::WriteString("Main", key, value, (dir / "Kelmark.INI").string()));
      }
    }
    auto d = std::make_unique<LoadedDriver>(module, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Connects to the uncalibrated instrument and calibrates when asked.
  void Connect(const LoadedDriver& d) {
    // The answers are queued before the call, because the boxes come up while InitializeDriver is
    // running. An ASSERT in this helper leaves only the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ui_->AnswerMessageBox(kCalibrateQuestion, IDYES);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
  }
  // The formula gives 40 percentages below 98: step 0 is 2.5, step 13 is 97.53, and step 14 wraps
  // from 104.84 to 6.84. Three steps are then replaced by edge values: zero, a value below the
  // driver's floor, and full scale.
  static KelmorModel::Values TestValues() {
    KelmorModel::Values v{};
    for (int i = 0; i < KelmorModel::kSteps; ++i) v[i] = std::fmod(7.31 * i + 2.5, 98.0);
    v[5] = 0.0;
    v[6] = 0.0004;
    v[39] = 100.0;
    return v;
  }
  // The driver returns fractions, with a floor of 0.001 percent: 50 becomes 0.5, while 0 and
  // 0.0004 both become 0.00001.
  static double Expected(double percent) { return std::max(percent, 0.001) * 0.01; }
  // The same buffer carries the text in and out, so an operation that writes no text returns what
  // was passed as in.
  std::string Op(const LoadedDriver& d, int operation, int* result = nullptr, double* data = nullptr,
                 const char* in = "") {
    char text[64] = {};
    std::snprintf(text, sizeof text, "%s", in);
    const int r = d.ReadHead(operation, data, nullptr, text);
    if (result != nullptr) *result = r;
    return text;
  }

  KelmorModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Line, ConnectCalibrateAndMeasure) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(d->Call("GetCommunications"), 1);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  const auto commands = model_.Commands();
  ASSERT_GE(commands.size(), 5u);
  // The log covers the whole connection, calibration included, so only its opening is compared.
  // The size check above keeps begin() + 5 in range.
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 5),
            (std::vector<std::string>{"v", "1", "R", "R", "S"}));

  // Called directly, the calibration skips the question whether to calibrate and shows only the
  // tile prompt.
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(model_.WhiteCalibrations(), 2);

  model_.SetMeasurement(TestValues());
  // Without this the exact comparison of commands below would also see those of connecting and
  // calibrating.
  model_.ClearLog();
  std::vector<double> data(40, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  // The expectation comes from what the model says it sent, not from TestValues.
  const KelmorModel::Values sent = model_.LastMeasurement();
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], Expected(sent[i]), 1e-12) << i;
  // Step 5 was sent as 0, so this is the floor: 0.001 percent as a fraction.
  EXPECT_DOUBLE_EQ(data[5], 0.00001);
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"v", "1", "M"}));
  EXPECT_TRUE(ui_->Errors().empty());
}

TEST_F(Line, SpecularLetterOSetsTheTwoShortestWavelengths) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // This is the letter O, not a zero, at index 3, the place of the specular setting.
  model_.SetStatusChar(3, 'O');
  model_.SetMeasurement(TestValues());
  std::vector<double> data(40, -1.0);
  int result = -1;
  const std::string text = Op(*d, COMM_MEASURE, &result, data.data());
  ASSERT_EQ(result, RESULT_OK);
  EXPECT_EQ(text.substr(0, 4), "100O");
  // The two values are fixed, not measured: TestValues has 2.5 and 9.81 percent there, which would
  // read 0.025 and 0.0981. From index 2 on the measurement counts again.
  EXPECT_EQ(data[0], 0.001);
  EXPECT_EQ(data[1], 0.001);
  EXPECT_NEAR(data[2], Expected(model_.LastMeasurement()[2]), 1e-12);
}

TEST_F(Line, MeasurementRepliesThatAreNotSpectra) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // Here a full status line is followed by only seven fields. This reply and the echo below both
  // hold nine line feeds, so they differ in content and not in the number of lines.
  std::string shortReply = "1000000000000000\r\n";
  for (int i = 0; i < 7; ++i) shortReply += " 61.96,\r\n";
  std::string echo;
  for (int i = 0; i < 9; ++i) echo += "M\r\n";
  struct Case {
    const char* name;
    std::string reply;
    int result;
  };
  // The first two rows are complete spectra refused for their status line alone: a 0 in the first
  // character means not calibrated, an N in the thirteenth means low flash voltage.
  const Case cases[] = {
      {"not calibrated", KelmorModel::MeasurementReply("0000000000000000", TestValues()), RESULT_NOT_CALIBRATED},
      {"flash voltage", KelmorModel::MeasurementReply("100000000000N000", TestValues()), RESULT_FLASH_VOLTAGE_LOW},
      {"short of 40 fields", shortReply + "#\r\n", RESULT_REQUEST_FAILED},
      {"echo", echo, RESULT_NO_INSTRUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetReply('M', c.reply);
    std::vector<double> data(40, -1.0);
    int result = -1;
    Op(*d, COMM_MEASURE, &result, data.data());
    EXPECT_EQ(result, c.result);
    // A refused reply must not write part of a spectrum: all 40 values keep their -1.
    EXPECT_EQ(data, std::vector<double>(40, -1.0));
  }
}

// A reply that ends before its status line is complete is short (111), in
// every library, whatever its first characters say; the caller's values
// stay as they were.
TEST_F(Line, ShortMeasurementReplyIsAFailedRequest) {
  const std::string lfs(8, '\n');
  const std::pair<const char*, std::string> replies[] = {
      {"1, then eight empty lines", "1\n" + lfs},
      {"11, then eight empty lines", "11\n" + lfs},
      {"a status line of 14 characters", "11000000000000\n" + lfs},
  };
  for (const char* module : {KELMOR_MODULE, KELVANE_MODULE, DUNMORE_MODULE}) {
    model_.SetStatusLine("1100000000000000");  // calibrated: nothing to ask
    // The driver is local to the loop body, so one library has let go of the port before the next
    // one is loaded onto it.
    auto d = Load(module);
    ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    for (const auto& [name, reply] : replies) {
      SCOPED_TRACE(std::string(module) + ": " + name);
      model_.SetReply('M', reply);
      std::vector<double> data(40, -1.0);
      int result = -1;
      Op(*d, COMM_MEASURE, &result, data.data());
      EXPECT_EQ(result, RESULT_REQUEST_FAILED);
      EXPECT_EQ(data, std::vector<double>(40, -1.0));
    }
    // The model outlives the driver in this loop. std::nullopt removes the canned reply, so the
    // next library starts with the model's own.
    model_.SetReply('M', std::nullopt);
  }
  EXPECT_TRUE(ui_->WaitIdle());
}

// A measuring sequence opens one profile client before anything else,
// whatever the settings: the serial number is asked once, and with
// profiling on both measurements of the pair are corrected with that client.
TEST_F(Line, MeasuringSequenceOpensOneProfileClientFirst) {
  hubrix::sim::ProfileFileContents profile;
  // This is the serial number the model itself reports, so the installed profile belongs to the
  // connected instrument.
  profile.serial = "KM2718";
  profile.gain = 50;
  ASSERT_TRUE(hubrix::sim::InstallProfile(profile, "C:\\profiles\\KM2718.pro"));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  auto measure1 = d->Get<int (*)(int, double*)>("PerformMeasurement_1");
  model_.SetMeasurement(TestValues());
  for (const bool profiling : {false, true}) {
    SCOPED_TRACE(profiling ? "profiling" : "not profiling");
    ASSERT_EQ(d->Call(profiling ? "EnableCalvento" : "DisableCalvento"), RESULT_OK);
    // Cleared after the profiling switch, so that the counts below cover the measuring sequence
    // alone.
    model_.ClearLog();
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(measure1(8, data.data()), RESULT_OK);
    const auto commands = model_.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 2), (std::vector<std::string>{"v", "R"}));
    // One call measures twice, yet asks for the serial number once. A second R would mean that the
    // client was opened again for the second measurement.
    EXPECT_EQ(model_.Count("R"), 1);
    EXPECT_EQ(model_.Count("M"), 2);
    const KelmorModel::Values sent = model_.LastMeasurement();
    for (int i = 0; i < 40; ++i) {
      const double measured = Expected(sent[i]);
      // The correction works on percentages in single precision, so the fraction is multiplied by
      // 100 going in and by 0.01 coming out. That rounding is why the tolerance is 1e-6 here and
      // not 1e-12.
      const double expected =
          profiling ? hubrix::sim::ExpectedCorrection(static_cast<float>(measured * 100.0), profile, true) * 0.01
                    : measured;
      EXPECT_NEAR(data[i], expected, 1e-6) << i;
    }
  }
}

TEST_F(Line, UncalibratedMeasurementIsRefusedWithoutTraffic) {
  auto d = Load();
  ui_->AnswerMessageBox(kCalibrateQuestion, IDNO);
  // Declining the calibration does not fail the connection; it only leaves the driver
  // uncalibrated.
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Call("Calibrated"), 0);
  model_.ClearLog();
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::vector<double> data(40, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  // Only the measuring command is counted, so this holds even if the driver sends something else
  // before it refuses.
  EXPECT_EQ(model_.Count("M"), 0);
  EXPECT_EQ(data, std::vector<double>(40, -1.0));
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, InitializeOnAFaultyLine) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing and get the model as
    // their argument.
    void (*fault)(KelmorModel&);
    int result;
    bool asked;  // connected far enough to ask for a calibration
  };
  // The short texts are each one character too few: KM271 for a six-character serial number, and
  // 15 characters for a status line of 16. A single busy reply is not an error, since the driver
  // gets over it and connects.
  const Case cases[] = {
      {"echo", [](KelmorModel& m) { m.SetEcho(true); }, RESULT_NO_INSTRUMENT, false},
      {"silence", [](KelmorModel& m) { m.SetSilent(true); }, RESULT_RETRY, false},
      {"busy once", [](KelmorModel& m) { m.SetBusyReplies(1); }, RESULT_OK, true},
      {"short serial", [](KelmorModel& m) { m.SetSerialNumber("KM271"); }, RESULT_BAD_SERIAL, false},
      {"15-character status", [](KelmorModel& m) { m.SetStatusLine("000000000000000"); }, RESULT_NO_STATUS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelmorModel model;
    // Each case has its own model on another port, so a fault set for one row can't reach the
    // next. The fixture's model is not used here.
    model_.HangUp();
    ASSERT_TRUE(model.Create("COM7"));
    // The fault has to be in place before InitializeDriver, which is the call under test.
    c.fault(model);
    auto d = std::make_unique<LoadedDriver>(
        KELMOR_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
    if (c.asked) ui_->AnswerMessageBox(kCalibrateQuestion, IDNO);
    EXPECT_EQ(d->Call("InitializeDriver"), c.result);
    EXPECT_TRUE(ui_->WaitIdle());
    // The whole || expression is the condition of the ?:. A bad status line still counts as
    // communicating, because the instrument did answer; the other failures report 0.
    EXPECT_EQ(d->Call("GetCommunications"), c.result == RESULT_OK || c.result == RESULT_NO_STATUS ? 1 : 0);
    if (std::string(c.name) == "busy once") {
      // The serial number must come through whole in spite of the busy reply.
      EXPECT_EQ(d->Text("GetSerialNumber"), "KM2718");
    }
  }
}

TEST_F(Line, HangUpAfterConnectFailsAndNothingLooksCalibrated) {
  auto d = Load();
  ui_->AnswerMessageBox(kCalibrateQuestion, IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  // The line is cut only after a successful connection, so the calls below start from a driver
  // that believes it is connected.
  model_.HangUp();
  int result = RESULT_OK;
  const std::string summary = Op(*d, COMM_CALSTATUS, &result);
  EXPECT_NE(result, RESULT_OK);
  // X in the first place of the summary stands for not calibrated.
  EXPECT_EQ(summary.substr(0, 1), "X");
  EXPECT_NE(d->Call("PerformCalibration"), RESULT_OK);
  // A failed refresh still hands back a text, while a failed reset leaves it empty. The result
  // code reports the failure in both.
  EXPECT_NE(Op(*d, COMM_STATUS_REFRESH, &result), "");
  EXPECT_NE(result, RESULT_OK);
  Op(*d, COMM_PREMEASCHECK, &result);
  EXPECT_NE(result, RESULT_OK);
  EXPECT_EQ(Op(*d, COMM_RESET, &result), "");
  EXPECT_NE(result, RESULT_OK);
  EXPECT_EQ(d->Call("Calibrated"), 0);
  EXPECT_EQ(d->ReadHead(COMM_CALCHECK, nullptr, nullptr, nullptr), RESULT_NOT_CALIBRATED);
}

TEST_F(Line, StoredSamplesDownload) {
  KelmorModel::Values values = TestValues();
  model_.AddStandard({"StdI", values, "03/21/97", "13:38:04"});
  model_.AddStandard({"Std", values, "12/01/99", "08:00:00"});
  model_.AddStandard({"1/", values, "04/02/98", "10:11:12"});
  model_.AddStandard({"AVeryLongStandardNameOfTwentySix", values, "04/02/98", "10:11:12"});
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  int result = -1;
  // The count comes first; each operation 42 below then takes the next standard, in the order in
  // which they were added.
  EXPECT_EQ(Op(*d, 39, &result), "4");
  EXPECT_EQ(result, RESULT_OK);
  struct Case {
    std::string text;
    const char* measurementStatus;  // decoded from the raw status the name sets
  };
  const Case cases[] = {
      {"StdI\r03/21/97\r13:38:04", "CRIILL"},
      {"Std\r12/01/99\r08:00:00", "DREILL"},
      {"1/", "DREILL"},  // a '/' at position 1 starts no date
      {std::string("AVeryLongStandardNameOfTwentySix\r04/02/98\r10:11:12").substr(0, 31), "DREILL"},
  };
  for (const Case& c : cases) {
    std::vector<double> data(40, -1.0);
    EXPECT_EQ(Op(*d, 42, &result, data.data()), c.text);
    EXPECT_EQ(result, RESULT_OK);
    // Stored values are expected with two decimals, and the floor applies after rounding: 0.0004
    // becomes 0 and is returned as 0.00001.
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], Expected(std::round(values[i] * 100) / 100), 1e-12) << i;
    EXPECT_EQ(Op(*d, COMM_MEASSTATUS), c.measurementStatus);
  }
  // No place for the values: nothing is asked for, so no sample is lost.
  model_.ClearLog();
  EXPECT_EQ(d->ReadHead(42, nullptr, nullptr, nullptr), RESULT_REQUEST_FAILED);
  EXPECT_EQ(model_.Count("n"), 0);
  EXPECT_EQ(Op(*d, 45, &result), "");
  EXPECT_EQ(result, RESULT_OK);
  // Operation 45 can return before the model has logged the command, so the test waits for X to be
  // the last one.
  EXPECT_TRUE(model_.WaitCommands([](const auto& c) { return !c.empty() && c.back() == "X"; }));
}

TEST_F(Line, UploadWritesItsPiecesWithoutReplies) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->ReadHead(47, nullptr, nullptr, nullptr), RESULT_REQUEST_FAILED);
  // An array and not a literal, because ReadHead takes a writable buffer.
  char text[] = "Sample 7,42.5";
  EXPECT_EQ(d->ReadHead(47, nullptr, nullptr, text), RESULT_OK);
  // The pieces get no replies, so the driver's return doesn't prove that they have arrived; the
  // model is polled until the joined text is complete. The leading s is sent ahead of the caller's
  // text.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return model_.Uploaded() == "sSample 7,42.5"; }))
      << model_.Uploaded();
}

TEST_F(Line, TransferStepsWithTheirBitsClearSendNothing) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // Both modes are bit masks; 0 switches off each step that operations 39 to 46 stand for. Such a
  // step counts as done, not as failed.
  ASSERT_EQ(d->Call("SetDownloadMode", 0), RESULT_OK);
  ASSERT_EQ(d->Call("SetUploadMode", 0), RESULT_OK);
  model_.ClearLog();
  for (int op = 39; op <= 46; ++op) {
    char text[32] = "untouched";
    std::vector<double> data(40, -1.0);
    EXPECT_EQ(d->ReadHead(op, data.data(), nullptr, text), RESULT_OK) << op;
    EXPECT_STREQ(text, "untouched");
  }
  EXPECT_TRUE(model_.Commands().empty());
  // The raw bytes are checked too, since stray ones need not show up as a command in the log.
  EXPECT_EQ(model_.Peer().Received(), "");
}

// ---- Kelvane --------------------------------------------------------------

TEST_F(Line, KelvaneCalibratesBlackAfterWhite) {
  auto d = Load(KELVANE_MODULE);
  // Kelvane needs three answers where Kelmor needs two: the black calibration brings its own
  // prompt for the zero standard.
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated for the position", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(model_.BlackCalibrations(), 1);
  EXPECT_EQ(d->Call("Calibrated"), 1);
  const auto commands = model_.Commands();
  const auto c = std::find(commands.begin(), commands.end(), "C");
  ASSERT_NE(c, commands.end());
  // The search starts at the first C, so a B sent only before the white calibration would not
  // satisfy it.
  EXPECT_NE(std::find(c, commands.end(), "B"), commands.end());

  // A measurement whose status says only white calibrated.
  model_.SetReply('M', KelmorModel::MeasurementReply("1000000000000000", TestValues()));
  std::vector<double> data(40, -1.0);
  int result = -1;
  Op(*d, COMM_MEASURE, &result, data.data());
  EXPECT_EQ(result, RESULT_NOT_BLACK_CALIBRATED);
  EXPECT_EQ(data, std::vector<double>(40, -1.0));
  // With the canned reply gone, the same operation must succeed again: the refused measurement has
  // not spoiled the calibration.
  model_.SetReply('M', std::nullopt);
  EXPECT_EQ(Op(*d, COMM_MEASURE, &result, data.data()), "CRIILL");
  EXPECT_EQ(result, RESULT_OK);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, KelvaneBlackCalibrationInTransmissionNeedsNoZeroStandard) {
  auto d = Load(KELVANE_MODULE, {{"MODE", "1"}});
  // The first two characters say that white and black are calibrated, so connecting raises no
  // question and needs no scripted answer.
  model_.SetStatusLine("1100000000000000");
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  model_.ClearLog();
  // In transmission the call succeeds without a prompt and without sending B.
  EXPECT_EQ(d->Call("PerformBlackCalibration"), RESULT_OK);
  EXPECT_EQ(model_.Count("B"), 0);
}

TEST_F(Line, KelvaneAsksAgainForANewSpecularLetter) {
  auto d = Load(KELVANE_MODULE);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated for the position", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  int result = -1;
  // Changing the specular setting drops the calibration: the summary starts with X, and its third
  // letter E shows the excluded setting.
  EXPECT_EQ(Op(*d, COMM_SPECULAR_EXCLUDED, &result), "XREILL");
  EXPECT_EQ(result, RESULT_OK);
  // A second answer is needed because initializing again asks again, although the operator has
  // already declined once.
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated for the position", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, KelvaneSpecularRepliesThatAreNotStatusLines) {
  auto d = Load(KELVANE_MODULE);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated for the position", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  // Taken before the bad replies, as the state that the summary must keep.
  const std::string before = Op(*d, COMM_CALSTATUS);
  struct Case {
    const char* reply;
    int result;
  };
  // The rows are an echo of the command, a line of only eight characters, and a line of full
  // length with a 9 and a 2 where the flags stand. The last is long enough to be taken as a status
  // line, so it is exempt from the summary check and comes at the end.
  const Case cases[] = {{"J\r\n", RESULT_NO_INSTRUMENT}, {"11010000\r\n", RESULT_NO_STATUS}, {"1192000000000000\r\n", RESULT_REQUEST_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    model_.SetReply('J', c.reply);
    int result = -1;
    Op(*d, COMM_SPECULAR_INCLUDED, &result);
    EXPECT_EQ(result, c.result);
    // A reply that is not a status line leaves the summary as it was.
    if (c.result != RESULT_REQUEST_FAILED) {
      char summary[32] = {};
      EXPECT_EQ(d->CallText("GetCalibrationStatus", summary), RESULT_OK);
      EXPECT_EQ(std::string(summary), before);
    }
  }
}

TEST_F(Line, KelvaneCloseReleasesThePort) {
  auto d = Load(KELVANE_MODULE);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated for the position", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  plat::serial::Port other;
  // The driver holds the port between calls, so a second opening must fail until COMM_CLOSE. The
  // library is still loaded when the last opening succeeds.
  EXPECT_FALSE(other.Open(kPort));
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_TRUE(other.Open(kPort));
}

// ---- Dunmore (Kelmark) ------------------------------------------------------

// In each of the three libraries, a calibration that does not succeed (the
// instrument silent at "C", or the operator declining) is reported as failed
// and keeps the calibration period, on every road into it.
TEST_F(Line, FailedCalibrationKeepsThePeriodInEveryLibrary) {
  using Road = hubrix::test::CalibrationRoad;
  // The shorter wording fits the question of each of the three libraries.
  const std::pair<const char*, int> yes{"not calibrated for the", IDYES};
  const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
  const std::pair<const char*, int> retryNo{"not calibrated", IDNO};
  // Each row lists the boxes of its road in order. After a silent C the driver offers another try,
  // and No ends it. Connecting still returns RESULT_OK, since a failed calibration doesn't undo
  // the connection.
  const hubrix::test::FailedCalibration rows[] = {
      {"export, silent", Road::kExport, {white, retryNo}, RESULT_FAILED},
      {"pre-measure, silent", Road::kPreMeasure, {yes, white, retryNo}, RESULT_FAILED},
      {"pre-measure, declined", Road::kPreMeasure, {{"not calibrated for the", IDNO}}, RESULT_FAILED},
      {"connect, silent", Road::kConnect, {yes, white, retryNo}, RESULT_OK},
  };
  for (const char* module : {KELMOR_MODULE, KELVANE_MODULE, DUNMORE_MODULE}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(module) + ": " + row.name);
      // The row before has left the model refusing and silent, so its normal behaviour is restored
      // before the next driver connects.
      model_.SetCalibrationRefused(false, false);
      model_.SetReply('C', std::nullopt);
      model_.SetStatusLine("0000000000000000");
      auto d = Load(module);
      d->SeedRunningCalibration();
      // The other two roads start from a connected, uncalibrated driver, so the question is
      // declined here. The connect road must not be initialized yet, because connecting is what it
      // tests.
      if (row.road != Road::kConnect) {
        ui_->AnswerMessageBox("not calibrated for the", IDNO);
        ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
        ASSERT_TRUE(ui_->WaitIdle());
      }
      // Set only now, so that the connection above runs against a working instrument.
      model_.SetCalibrationRefused(true, true);
      model_.SetReply('C', "");
      d->ExpectFailedCalibration(row, ui_.script());
    }
  }
  model_.SetReply('C', std::nullopt);
  model_.SetCalibrationRefused(false, false);
}

TEST_F(Line, KelmorRefusesToCalibrateInTransmission) {
  auto d = Load(KELMOR_MODULE, {{"MODE", "1"}});
  // Transmission doesn't stop Kelmor from connecting or from asking the question; only the
  // calibration itself is refused, before any C is sent.
  ui_->AnswerMessageBox(kCalibrateQuestion, IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  model_.ClearLog();
  ui_->AnswerMessageBox("Only reflectance mode", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  EXPECT_EQ(model_.Count("C"), 0);
  EXPECT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, DunmoreSpeaksAsKelmarkWithoutTheWakeUp) {
  // The same MODE that makes Kelmor refuse is used here on purpose: Kelmark calibrates in it.
  auto d = Load(DUNMORE_MODULE, {{"MODE", "1"}});
  ui_->AnswerMessageBox(kCalibrateQuestion, IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Text("GetInstrumentName"), "Kelmark");
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);  // also in transmission
  EXPECT_EQ(model_.WhiteCalibrations(), 2);
  std::vector<double> data(40);
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
  // Kelmor follows v with 1 before measuring; this library must never send the 1. The count of v
  // shows that the log did record its traffic.
  EXPECT_EQ(model_.Count("1"), 0);
  EXPECT_GT(model_.Count("v"), 0);
  EXPECT_TRUE(ui_->WaitIdle());
}

}  // namespace

namespace {

// Nobody at an instrument that refuses every calibration: the calibration's
// prompts take their default buttons, and it ends not calibrated after one
// round of them instead of asking again for ever.
TEST_F(Line, UnattendedCalibrationThatTheInstrumentRefusesEnds) {
  auto d = Load();
  ui_->AnswerMessageBox(kCalibrateQuestion, IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  // The refusal starts after connecting, so it affects only the unattended calibration.
  model_.SetCalibrationRefused(true, true);
  std::vector<std::string> unanswered;
  EXPECT_EQ(d->CallUnattended("PerformCalibration", unanswered), RESULT_FAILED);
  // Exactly two boxes make up the one round; asking again would add more. The check also guards
  // the index below.
  ASSERT_EQ(unanswered.size(), 2u);
  EXPECT_NE(unanswered[0].find("WHITE Calibration Tile"), std::string::npos) << unanswered[0];
  EXPECT_EQ(d->Call("Calibrated"), 0);
}

}  // namespace
