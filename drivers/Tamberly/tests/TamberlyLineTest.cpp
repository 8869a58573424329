// The Tamberly instrument module against the instrument model over a real
// pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "TamberlyInstrument.h"
#include "TamberlyModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/DriverPort.h"
#include "serial/SerialNumberIds.h"

namespace {

using hubrix::sim::TamberlyInstrument;
using Commands = std::vector<std::string>;

// Waits run at this fraction of their time: a record's 15 s time-out is
// 1.5 s, which no scheduler delay breaks.
constexpr double kScale = 0.1;

long Count(const Commands& commands, const std::string& key) {
  return std::count(commands.begin(), commands.end(), key);
}
// Gives the list's length when the key is absent, so a command that was not sent sorts after each
// one that was; callers prove presence with Count before comparing positions.
std::size_t IndexOf(const Commands& commands, const std::string& key) {
  return static_cast<std::size_t>(std::find(commands.begin(), commands.end(), key) - commands.begin());
}

// The four arguments have the same type, so a swapped pair compiles; the order is UV, lens, plate,
// flags. Lens and plate are four hexadecimal digits in thousandths: 06D6 is 1750, the 1.750 size,
// and 03E8 is 1000.
TamberlyInstrument::Mode Mode(std::string uv, std::string lens, std::string plate, std::string flags) {
  TamberlyInstrument::Mode m;
  m.uv = std::move(uv);
  m.lens = std::move(lens);
  m.plate = std::move(plate);
  m.flags = std::move(flags);
  return m;
}

// Gives each test reset driver globals and a new model on its own line. Calls go through the
// driver's real entry point, while the model's command log and slots show what reached the
// instrument. A prompt without an answer is collected in `unexpected` and fails the test at
// TearDown, unless the test clears the list itself.
class TamberlyLine : public ::testing::Test {
 protected:
  // Defaults and module state come first, and the port and serial number are written over them
  // afterwards; the other way round the defaults could replace them. The model must own COM6
  // before a test connects.
  void SetUp() override {
    plat::SetTimeScale(kScale);
    tamberly::SetTamberlyDefaults();
    tamberly::ResetModuleState();
    g_bConnected = 0;
    std::strcpy(stComm.szPort, "COM6");
    std::strcpy(stComm.szSerialNumber, "QZ12345");
    ASSERT_TRUE(model.Create("COM6"));
    model.Line().SetBaud(0);
    // Slot 0, current: exists, not standardized, 1.750 lens; the 1.750 plate is in place.
    model.SetMode(0, Mode("0001", "06D6", "06D6", "100"));
    model.SetCurrentSlot(0);
    // Tests that leave a prompt unanswered on purpose shorten this to 300, since they have to sit
    // through it.
    ui->SetPatience(2000);
  }
  void TearDown() override {
    DriverCommPort().Close();
    // The streamed front() is evaluated only when the check fails, so an empty list is never read.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    // stComm is a global that outlives the fixture, and the emulation test sets this flag.
    stComm.bEmulationMode = 0;
    plat::SetTimeScale(0);
  }
  // The fixture's `text` goes with each operation, so a test reads the reply text there; the next
  // operation may overwrite it.
  int Op(int op, double* data = nullptr, int* argument = nullptr) { return ReadHead(op, data, argument, text); }
  // Connects, calibrating black then white on the operator's word.
  void ConnectAndCalibrate() {
    // The answers are registered before the call, because ReadHead does not return until its
    // prompts are done with.
    ui->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
    ui->AnswerMessageBox("Black Glass", IDOK);
    ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(Op(COMM_INIT), 0);
  }

  // Declared before `ui`, whose callback appends to it: members are destroyed in reverse, so the
  // list outlives the session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  TamberlyInstrument model;
  char text[64] = {};
};

TEST_F(TamberlyLine, ConnectCalibratesBlackThenWhiteAndMeasuresTheAnnouncedLayout) {
  ConnectAndCalibrate();
  const Commands commands = model.Line().Commands();
  ASSERT_EQ(Count(commands, "I0"), 1);
  ASSERT_EQ(Count(commands, "I1"), 1);
  EXPECT_LT(IndexOf(commands, "I0"), IndexOf(commands, "I1"));
  // Slot 0 started as 100; the two calibrations set the remaining two flags.
  EXPECT_EQ(model.ModeAt(0).flags, "111");
  EXPECT_STREQ(text, "QZ12345");
  EXPECT_EQ(g_bConnected, 1);
  EXPECT_EQ(stComm.bCommunications, 1);
  EXPECT_EQ(g_szCalibrationStatus[0], 'D');
  EXPECT_EQ(stComm.bCalibrated, 1);

  const TamberlyInstrument::Values percent = TamberlyInstrument::DefaultValues();
  // One element more than the longest layout of 40 values, as a guard against writing past the
  // end.
  double data[41];
  std::fill(std::begin(data), std::end(data), -1.0);
  ASSERT_EQ(Op(COMM_MEASURE, data), 0);
  EXPECT_EQ(data[0], 0.0);
  // The model holds 31 values 10 nm apart from 400 nm, and the 20 nm layout takes every second
  // one: data[2] is value 0, data[3] is value 2 and data[17] is value 30, at 700 nm.
  for (int k = 2; k <= 17; ++k) EXPECT_NEAR(data[k], percent[static_cast<std::size_t>(2 * (k - 2))], 1e-4) << k;
  EXPECT_EQ(data[18], 0.0);
  EXPECT_EQ(data[19], 0.0);
  EXPECT_EQ(data[20], -1.0);
  EXPECT_EQ(model.Measurements(), 1);

  int interval = 10;
  ASSERT_EQ(Op(COMM_SET_INTERVAL, nullptr, &interval), 0);
  EXPECT_EQ(stComm.nWavelengthCount, 40);
  std::fill(std::begin(data), std::end(data), -1.0);
  ASSERT_EQ(Op(COMM_MEASURE, data), 0);
  // At 10 nm the 31 values fill data[4] to data[34]; zeros pad up to data[39], and data[40] must
  // keep its -1.
  for (int i = 0; i < 31; ++i) EXPECT_NEAR(data[4 + i], percent[static_cast<std::size_t>(i)], 1e-4) << i;
  EXPECT_EQ(data[39], 0.0);
  EXPECT_EQ(data[40], -1.0);

  // An interval of 15 changes nothing.
  interval = 15;
  // The result is 0 here too, so only the descriptor fields show that the interval of 10 still
  // holds.
  ASSERT_EQ(Op(COMM_SET_INTERVAL, nullptr, &interval), 0);
  EXPECT_EQ(stComm.nWavelengthInterval, 10);
  EXPECT_EQ(stComm.nWavelengthCount, 40);
  EXPECT_EQ(stComm.nStartingVisible, 4);
}

TEST_F(TamberlyLine, NotCalibratedMeasurementSendsNothingAndLeavesDataAlone) {
  // The operator declines calibration at the connection; nobody answers the retry.
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ui->AnswerMessageBox("E-102", IDCANCEL);
  ASSERT_EQ(Op(COMM_INIT), 0);
  EXPECT_EQ(g_szCalibrationStatus[0], 'X');

  // Drops the connection's traffic, so the count below speaks for the measurement alone.
  model.Line().ClearLog();
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  EXPECT_EQ(Op(COMM_MEASURE, data), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(Count(model.Line().Commands(), "H"), 0);
  EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [](double v) { return v == 5.0; }));
}

TEST_F(TamberlyLine, DeadLineEndsTheConnectionWithoutCalibrationQuestions) {
  const struct {
    const char* what;
    bool silent, echo;
  } cases[] = {{"silent", true, false}, {"looped back", true, true}};
  // At this scale a 15 s time-out takes about 150 ms of real time, yet the elapsed ticks are
  // compared with the full 15000: the tick count runs in the driver's time, not the machine's.
  plat::SetTimeScale(0.01);  // nothing answers: only the time-outs run
  for (const auto& c : cases) {
    // Both cases must begin unconnected, or the second would start from what the first left
    // behind.
    tamberly::ResetModuleState();
    g_bConnected = 0;
    model.Line().SetSilent(c.silent);
    model.Line().SetEcho(c.echo);
    ui->AnswerMessageBox("enable emulation mode", IDNO);
    const std::uint64_t start = plat::TickCount64();
    EXPECT_EQ(Op(COMM_INIT), RESULT_RETRY) << c.what;
    EXPECT_GE(plat::TickCount64() - start, 15000u) << c.what;  // the record's time-out, at least once
    EXPECT_EQ(g_bConnected, 0) << c.what;
    EXPECT_EQ(stComm.bEmulationMode, 0) << c.what;
    EXPECT_FALSE(ui->LogContains("calibrate")) << c.what;
    model.Line().SetSilent(false);
    model.Line().SetEcho(false);
  }
}

TEST_F(TamberlyLine, ModeErrorAsksTheErrorRecord) {
  ConnectAndCalibrate();
  model.Line().ClearLog();
  model.SetModeError(true);
  // The model's mode error makes the driver follow up with a single Z request, and the operation
  // still ends in a failure code.
  EXPECT_EQ(Op(122), RESULT_NO_RESPONSE);
  EXPECT_EQ(Count(model.Line().Commands(), "Z"), 1);
}

TEST_F(TamberlyLine, CalibrationRefusedByThePositionsAnswersNotCalibrated) {
  ConnectAndCalibrate();
  model.Line().ClearLog();
  // Written straight into the descriptor. The connected status ends in X and has E as its third
  // letter, which is the case with both messages in the table of PositionCheckForCalibration's
  // rows below.
  stComm.nMode = 1;  // transmission: the specular port is open and the plate is not the 1.000 one
  ui->AnswerMessageBox("E-115", IDOK);
  ui->AnswerMessageBox("E-117", IDOK);
  EXPECT_EQ(Op(COMM_CALIBRATE), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(Count(model.Line().Commands(), "I0") + Count(model.Line().Commands(), "I1"), 0);
}

TEST_F(TamberlyLine, WhiteRetryQuestionDefaultsToNo) {
  ConnectAndCalibrate();
  // Set only after connecting, so the first white calibration succeeds and just the repeated one
  // is refused.
  model.SetRefuse("I1", true);
  ui->SetPatience(300);
  ui->AnswerMessageBox("Black Glass", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("Failed to calibrate", IDOK);
  EXPECT_EQ(Op(COMM_CALIBRATE), RESULT_NOT_CALIBRATED);
  // The unanswered retry question was the only prompt nobody answered.
  ASSERT_EQ(unexpected.size(), 1u);
  // The size was asserted first, because indexing an empty list is undefined.
  EXPECT_NE(unexpected[0].find("E-102"), std::string::npos);
  // The lapsed prompt was expected here; left in the list it would fail TearDown.
  unexpected.clear();
}

TEST_F(TamberlyLine, PositionChecksForCalibration) {
  const struct {
    int mode, vsav;
    char letter3, letter6;
    std::vector<const char*> messages;
    int result, vsavAfter;
  } cases[] = {
      {0, 1, 'E', 'L', {"Large Area View"}, 0, 0},
      {0, 0, 'E', 'X', {}, 0, 0},
      {1, 0, 'E', 'L', {"E-115"}, 1, 0},
      {1, 0, 'I', 'X', {"E-117"}, 1, 0},
      {1, 0, 'E', 'X', {"E-115", "E-117"}, 1, 0},
      {1, 0, 'I', 'L', {}, 0, 0},
  };
  for (const auto& c : cases) {
    std::strcpy(g_szInstrumentStatus, "DREILL");
    g_szInstrumentStatus[2] = c.letter3;
    g_szInstrumentStatus[5] = c.letter6;
    stComm.nMode = c.mode;
    stComm.nVSAVMode = c.vsav;
    for (const char* m : c.messages) ui->AnswerMessageBox(m, IDOK);
    EXPECT_EQ(tamberly::CheckPositionsForCalibration(), c.result) << c.mode << c.letter3 << c.letter6;
    EXPECT_EQ(stComm.nVSAVMode, c.vsavAfter);
    // Nothing pending means each listed message was really shown; an extra one would end up in
    // `unexpected`.
    EXPECT_EQ(ui->Pending(), 0u);
  }
}

// The connected mode has UV 0001 and plate 06D6, and each case changes at most one of them. A
// different UV position counts only with warnings on, a different plate even with them off.
TEST_F(TamberlyLine, FullPositionCheckMarksTheCalibrationLost) {
  ConnectAndCalibrate();
  const struct {
    const char* what;
    std::string uvMotor, plate;
    int warnings, vsav;
    int result;
  } cases[] = {
      {"unchanged", "0001", "06D6", 1, 0, 0},
      {"UV excluded with warnings", "0000", "06D6", 1, 0, 1},
      {"UV excluded without warnings", "0000", "06D6", 0, 0, 0},
      {"plate changed", "0001", "03E8", 0, 0, 1},
  };
  for (const auto& c : cases) {
    model.SetMotorPosition(2, c.uvMotor);
    model.SetPlate(c.plate);
    // Restored for each case, since a failed check overwrites the first letter with X.
    std::strcpy(g_szCalibrationStatus, "DREIXX");
    stComm.nWarnings = c.warnings;
    stComm.nInitialization = 1;
    EXPECT_EQ(tamberly::CheckPositions(0), c.result) << c.what;
    if (c.result != 0 && c.plate == "06D6") {
      EXPECT_EQ(g_szCalibrationStatus[0], 'X') << c.what;
      EXPECT_EQ(stComm.nInitialization, 0) << c.what;
    }
  }
}

TEST_F(TamberlyLine, ModeSearchesWriteTheCurrentRecordBack) {
  model.SetCurrentSlot(0);
  // Slots 1 and up are standardized except slot 7, which makes it the next free one once slot 0 is
  // filled.
  for (int slot = 1; slot < TamberlyInstrument::kSlots; ++slot)
    model.SetMode(slot, Mode("0000", "03E8", "06D6", slot == 7 ? "100" : "111"));
  model.SetMode(12, Mode("0002", "06D6", "06D6", "111"));
  EXPECT_EQ(tamberly::FindStandardizationMode("0002", "06D6", "06D6"), 12);
  EXPECT_EQ(tamberly::FindFreeSlot(), 0);  // slot 0 is not standardized
  model.SetMode(0, Mode("0001", "06D6", "06D6", "111"));
  EXPECT_EQ(tamberly::FindFreeSlot(), 7);
  EXPECT_EQ(model.CurrentSlot(), 0);
  const Commands commands = model.Line().Commands();
  // A search moves through other slots, so it has to finish by writing the current record back; a
  // read as the last command would mean the instrument was left elsewhere.
  EXPECT_EQ(commands.back(), "F-write") << ::testing::PrintToString(commands);
  model.SetMode(7, Mode("0000", "03E8", "06D6", "111"));
  EXPECT_EQ(tamberly::FindFreeSlot(), -1);
}

TEST_F(TamberlyLine, EmulationHasNoProfilingModeAndNoFreeSlot) {
  stComm.bEmulationMode = 1;
  EXPECT_EQ(tamberly::FindStandardizationMode("0002", "06D6", "06D6"), -1);
  EXPECT_EQ(tamberly::DeleteMode(3), 0);
  EXPECT_EQ(tamberly::FindFreeSlot(), -1);
  // Looks at the raw bytes rather than parsed commands, so even a partial frame would show.
  EXPECT_TRUE(model.Line().Peer().Received().empty());
}

TEST_F(TamberlyLine, RefusedSerialEntryStillConnects) {
  // An empty serial number is what makes the connection ask the operator for one.
  stComm.szSerialNumber[0] = '\0';
  ui->SetPatience(300);
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  EXPECT_EQ(Op(COMM_INIT), 0);
  EXPECT_EQ(g_bConnected, 1);
  EXPECT_STREQ(stComm.szSerialNumber, "");
  // Nobody answered the entry (and the calibration retry).
  EXPECT_FALSE(unexpected.empty());
  unexpected.clear();
}

}  // namespace
