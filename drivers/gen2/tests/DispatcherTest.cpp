// ReadHead against the instrument model over a pseudo-terminal, with a
// scripted operator: connection, calibration, measurement, optics, the two
// [MAIN] keys and emulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Gen2.h"
#include "Gen2Model.h"
#include "Gen2Models.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "serial/DriverPort.h"

void SetDriverDefaults() {}

namespace {

using hubrix::sim::Gen2Model;
constexpr double kRoomy = 4.0;
using Commands = std::vector<std::string>;

// The white-tile tables, in memory.
struct Tables {
  bool factoryValid = true;
  double sci[40], sce[40], eprom[40];
  // saves counts the tables handed over with the save flag set, kept those without it. The
  // emulation test tells the two apart by these counters.
  int saves = 0, kept = 0;
} g_tables;

bool FactoryValid() { return g_tables.factoryValid; }
// Only specular 1 gives the SCE table; any other value gives SCI.
void Factory(int specular, double* out) { std::copy_n(specular == 1 ? g_tables.sce : g_tables.sci, 40, out); }
// Copies the table out even when it is unusable and reports validity separately. All 40 values
// must lie above 0 and at most 100, so a single -1 or 0 makes the whole table invalid.
bool Eprom(double* out) {
  std::copy_n(g_tables.eprom, 40, out);
  return std::all_of(out, out + 40, [](double v) { return v > 0.0 && v <= 100.0; });
}
void TakeWhite(const double* values, bool save) {
  std::copy_n(values, 40, g_tables.eprom);
  ++(save ? g_tables.saves : g_tables.kept);
}
bool EpromValid() {
  double v[40];
  return Eprom(v);
}
// The table already sits in g_tables, so the load step has nothing to fetch.
void LoadNothing() {}
int Calibrate(char* status) { return gen2::CalibrateBlackAndWhite(status); }


// Runs the real dispatcher against the model, with only the white tables and the operator
// replaced. The driver keeps its state in globals, so SetUp rebuilds that state for each test
// before the port is created.
class Gen2Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waits four times as long as written: a 50 ms wake-up leaves a loaded
    // machine room to answer.  The tests that wait out a time-out shorten it.
    plat::SetTimeScale(kRoomy);
    ResetLaterState();
    gen2::ApplyModelDefaults(*gen2::FindModel("Norwick"));
    gen2::ResetMeasurementState();
    gen2::ResetEmulation();
    std::strcpy(stComm.szPort, "COM3");
    std::strcpy(stComm.szSerialNumber, "QV1234");
    // Overwrites records left by an earlier test, with the same length as a real one such as
    // "RINR000".
    for (auto& r : CalibrationRecord) std::strcpy(r, "xxxxxxx");
    g_tables = Tables{};
    for (int i = 0; i < 40; ++i) {
      g_tables.sci[i] = 94.0 - i * 0.1;
      g_tables.sce[i] = 90.0 - i * 0.1;
      // With -1 throughout, EpromValid fails and the first connection asks to calibrate. The
      // factory values next to it run from 94.0 down to 90.1 for SCI and from 90.0 down to 86.1
      // for SCE.
      g_tables.eprom[i] = -1.0;
    }
    gen2::Hooks hooks;
    hooks.factoryTableValid = FactoryValid;
    hooks.emulateReply = gen2::EmulateReply;
    hooks.whiteTable = TakeWhite;
    hooks.instrumentTable = Eprom;
    hooks.factoryTable = Factory;
    gen2::SetHooks(hooks);
    gen2::ConnectSteps steps;
    steps.loadInstrumentTable = LoadNothing;
    steps.instrumentTableValid = EpromValid;
    steps.calibrate = Calibrate;
    gen2::SetConnectSteps(steps);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    model.SetModelLetter('x');
    DriverCommPort().SetHoldOpen(true);  // as the application object sets it
    ui->SetPatience(300);
  }
  void TearDown() override {
    DriverCommPort().Close();
    stComm.bEmulationMode = 0;
    plat::SetTimeScale(0);
  }
  // Connected, with the instrument's white tile in the table.
  void Connect() {
    // Answers are queued ahead of the call because the message boxes come up inside ReadHead. The
    // log is cleared at the end, so a test sees only the commands it causes itself. A failed
    // ASSERT here leaves only this helper, not the calling test.
    ui->AnswerMessageBox("internal white tile data", IDYES);
    AnswerCalibration();
    ASSERT_EQ(gen2::ReadHead(0, nullptr, nullptr, text), 0);
    ASSERT_EQ(g_bConnected, 1);
    model.ClearLog();
  }
  void AnswerCalibration() {
    ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
    ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  }
  // Checks both directions: no message box came up unplanned, and no planned answer was left
  // unused.
  void ExpectQuiet() {
    EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
    EXPECT_EQ(ui->Pending(), 0u);
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  Gen2Model model;
  char text[256] = {};
};

TEST_F(Gen2Driver, NorwickConnectsCalibratesAndMeasures) {
  // No white tile of the instrument yet: the connection calibrates.
  ui->AnswerMessageBox("internal white tile data", IDYES);
  AnswerCalibration();
  ASSERT_EQ(gen2::ReadHead(0, nullptr, nullptr, text), 0);
  const Commands all = model.Commands();
  EXPECT_EQ(Commands(all.begin(), all.begin() + 3), (Commands{"*", "*", "S"}));  // woken, then the status
  // CommandsSent leaves out the "*" wake-ups that Commands lists. The first three entries make the
  // connection; B1R0 and W1RE are the black and white steps of the calibration.
  EXPECT_EQ(model.CommandsSent(), (Commands{"S", "HC", "S", "B1R0", "W1RE", "HC", "S", "S"}));
  EXPECT_EQ(g_tables.saves, 1);
  const auto tile = Gen2Model::DefaultWhiteTile();
  // The comparison goes through AsSent because the table holds the tile as it came over the line,
  // not the model's own full-precision values.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(g_tables.eprom[i], Gen2Model::AsSent(tile[i])) << i;
  EXPECT_EQ(model.Record(0), "RINR000");
  EXPECT_STREQ(g_szInstrumentStatus, "CRIILL");
  EXPECT_STREQ(g_szCalibrationStatus, "CRIILL");

  // Values of 0 and below count as 0.001 percent.
  auto sample = Gen2Model::DefaultMeasurement();
  sample[5] = 0.0;
  sample[6] = -2.5;
  model.SetMeasurement(sample);
  model.ClearLog();
  double data[40] = {};
  ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0);
  EXPECT_EQ(model.CommandsSent(), (Commands{"HC", "S", "S", "S", "M1@0"}));
  for (int i = 0; i < 40; ++i) {
    // The sample is raised to at least 0.001, turned from percent into a fraction, divided by the
    // instrument's tile value and multiplied by the factory value of the same channel.
    const double expected = std::max(Gen2Model::AsSent(sample[i]), 0.001) * 0.01 / g_tables.eprom[i] * g_tables.sci[i];
    EXPECT_NEAR(data[i], expected, 1e-12) << i;
  }
  EXPECT_NEAR(data[5], 0.001 * 0.01 / g_tables.eprom[5] * g_tables.sci[5], 1e-12);
  EXPECT_STREQ(text, "CRIILL");

  // Specular excluded, no record for it: declined at the command, made at
  // the measurement, which then tells the operator to place the sample.
  ui->AnswerMessageBox("not calibrated for this setting", IDNO);
  ASSERT_EQ(gen2::ReadHead(50, nullptr, nullptr, text), 111);
  // The third status character follows the specular setting. It is already E although the operator
  // declined the calibration, so the setting itself was made.
  EXPECT_EQ(text[2], 'E');
  ui->AnswerMessageBox("not calibrated for this setting", IDYES);
  AnswerCalibration();
  ui->AnswerMessageBox("Place sample in viewport for measurement.", IDOK);
  ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0);
  // With specular excluded the factory value comes from the SCE table: 89.0 for channel 10, where
  // SCI holds 93.0.
  EXPECT_NEAR(data[10], Gen2Model::AsSent(sample[10]) * 0.01 / g_tables.eprom[10] * g_tables.sce[10], 1e-12);
  // The second setting gets a record of its own, leaving record 0 to the specular included
  // calibration.
  EXPECT_EQ(model.Record(1), "RENR000");
  EXPECT_STREQ(text, "DREILL");
  ExpectQuiet();
}

TEST_F(Gen2Driver, WhiteTileMathToTwelvePlaces) {
  Connect();
  Gen2Model::Values sample{};
  sample.fill(50.0);
  model.SetMeasurement(sample);
  // Must come after Connect, whose calibration fills eprom with the model's tile. With flat
  // tables, a sample of 50 gives 50 * 0.01 / 90 * 94 = 0.52222.
  for (int i = 0; i < 40; ++i) {
    g_tables.eprom[i] = 90.0;
    g_tables.sci[i] = 94.0;
  }
  double data[40];
  ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0);
  EXPECT_NEAR(data[4], 0.52222, 5e-6);
  EXPECT_NEAR(data[4], 50.0 * 0.01 / 90.0 * 94.0, 1e-12);

  // The 400 nm cut-off: the first four values become 0.001.
  ASSERT_EQ(gen2::ReadHead(68, nullptr, nullptr, text), 0);
  EXPECT_EQ(stComm.nUVPosition, 1);
  EXPECT_EQ(text[3], 'E');
  ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0);
  // Works on the array in place. Channels start at 360 nm in steps of 10, so indexes 0 to 3 are
  // 360 to 390 nm, and index 4, at 400 nm, keeps its value.
  EXPECT_EQ(gen2::AdjustUVChannels(data), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data[i], 0.001) << i;
  EXPECT_NEAR(data[4], 0.52222, 5e-6);
  ExpectQuiet();
}

TEST_F(Gen2Driver, UnusableWhiteTablesStopTheMeasurement) {
  Connect();
  double data[40];
  // The fill value shows whether a refused measurement wrote to the caller's array.
  std::fill_n(data, 40, 7.0);
  // A missing value and a 0 of the instrument's table.
  for (double bad : {-1.0, 0.0}) {
    // One bad channel out of 40 is enough. Both values fail the check in Eprom, 0.0 being the
    // excluded lower bound.
    g_tables.eprom[9] = bad;
    ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
    EXPECT_EQ(gen2::ReadHead(8, data, nullptr, text), 116) << bad;
    EXPECT_EQ(model.Measurements(), 0);
    EXPECT_TRUE(std::all_of(data, data + 40, [](double v) { return v == 7.0; }));
  }
  ExpectQuiet();
}

TEST_F(Gen2Driver, FailedStepsRetryOnOkAndEndOnCancel) {
  Connect();
  // The model's tile does not change, so each later calibration must reproduce this value, and a
  // failed one must not disturb it.
  const double eprom4 = g_tables.eprom[4];
  struct Case {
    char step;
    const char* retryText;
    int answer;
    int result;
  } cases[] = {
      {'W', "Failed White calibration", IDOK, 0},
      {'W', "Failed White calibration", IDCANCEL, 100},
      {'B', "Failed Black calibration", IDOK, 0},
      {'B', "Failed Black calibration", IDCANCEL, 100},
  };
  int saves = g_tables.saves;
  for (const auto& c : cases) {
    // The step fails just once, so a retry after OK succeeds and the operation ends with 0.
    model.FailCalibration(c.step, 1);
    ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
    // The answers are queued in the order the boxes appear. A black failure is asked about before
    // the white tile prompt, and Cancel there means that prompt never comes. A white failure is
    // asked about after both tiles.
    if (c.step == 'B') ui->AnswerMessageBox(c.retryText, c.answer);
    if (c.step == 'W' || c.answer == IDOK) ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    if (c.step == 'W') ui->AnswerMessageBox(c.retryText, c.answer);
    EXPECT_EQ(gen2::ReadHead(6, nullptr, nullptr, text), c.result) << c.retryText;
    if (c.result == 0) ++saves;
    EXPECT_EQ(g_tables.saves, saves) << c.retryText;  // only a good white step saves
    EXPECT_EQ(g_tables.eprom[4], eprom4);
    // Checked within the loop, so a leftover answer is reported for its own case and cannot be
    // used up by the next.
    ExpectQuiet();
  }
}

TEST_F(Gen2Driver, UnattendedRetriesGiveUp) {
  Connect();
  // So many failures that retrying cannot outlast them; the run has to end at the unanswered retry
  // prompt.
  model.FailCalibration('W', 100);
  AnswerCalibration();
  EXPECT_EQ(gen2::ReadHead(6, nullptr, nullptr, text), 100);  // nobody answers the retry
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("Failed White calibration"), std::string::npos);

  // A line gone dead during a step: the retry prompt, then Cancel.
  unexpected.clear();
  plat::SetTimeScale(0.01);
  // The line goes silent only after the connection and the first calibration, so the failure falls
  // in the black step. That is why the communications prompt appears and not the failed
  // calibration one.
  model.SetSilent(true);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  EXPECT_EQ(gen2::ReadHead(22, nullptr, nullptr, text), 100);
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("Communications Failed! Retry?"), std::string::npos);
}

TEST_F(Gen2Driver, NoFreeRecordTakesTheRotation) {
  model.SetModelLetter('s');
  model.SetCapabilities("AA005AYYYYN000BF3601040000L364031NNYY000");  // records 0..3, no plate
  for (int i = 0; i < 8; ++i) model.SetRecord(i, "TINT000");  // all used, none for reflectance
  Connect();  // calibrates record 1, the first in turn
  EXPECT_EQ(model.Record(1), "RINR000");
  Commands blacks;
  for (int i = 0; i < 4; ++i) {
    for (int r = 0; r < 4; ++r) model.SetRecord(r, "TINT000");
    // The records were changed in the model directly, so the driver reads them again; otherwise it
    // would still find the record it calibrated last.
    ASSERT_EQ(gen2::ReadCalibrationTable(), 0);
    AnswerCalibration();
    model.ClearLog();
    ASSERT_EQ(gen2::ReadHead(6, nullptr, nullptr, text), 0);
    blacks.push_back(model.CommandsSent().at(1));  // after the record search's "S"
  }
  // The turn goes on from record 1, which Connect took: 2, 0, 1, 2, and then 0 for the black-only
  // run below. Record 3 is never taken, although the instrument has it.
  EXPECT_EQ(blacks, (Commands{"B1R2", "B1R0", "B1R1", "B1R2"}));
  // Black only with no free record: the rotation record too.
  for (int r = 0; r < 4; ++r) model.SetRecord(r, "TINT000");
  ASSERT_EQ(gen2::ReadCalibrationTable(), 0);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  model.ClearLog();
  EXPECT_EQ(gen2::ReadHead(22, nullptr, nullptr, text), 0);
  EXPECT_EQ(model.CommandsSent().back(), "B1R0");
  ExpectQuiet();
}

TEST_F(Gen2Driver, FlashCountsReachCommandsAndTheSettings) {
  Connect();
  // The text argument is input for operation 107 and output for 106. A string literal may
  // therefore go only to an operation that reads it, as writing to one is undefined behaviour.
  ASSERT_EQ(gen2::ReadHead(107, nullptr, nullptr, const_cast<char*>("321")), 0);
  AnswerCalibration();
  ASSERT_EQ(gen2::ReadHead(6, nullptr, nullptr, text), 0);
  double data[40];
  ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0);
  const Commands sent = model.CommandsSent();
  // The digits of "321" are the measurement, white and black counts in that order, and each shows
  // up after its command letter: M3, W2 and B1.
  for (const char* c : {"B1R0", "W2RE", "M3@0"})
    EXPECT_NE(std::find(sent.begin(), sent.end(), c), sent.end()) << c;
  namespace prof = plat::profile;
  // The key starts with the model's name, and the stored form has commas where operations 106 and
  // 107 use bare digits.
  EXPECT_EQ(prof::GetAppString("MAIN", "NorwickFLASHCOUNT", ""), "3,2,1");
  ASSERT_EQ(gen2::ReadHead(106, nullptr, nullptr, text), 0);
  EXPECT_STREQ(text, "321");

  // "325" over the default text; bad digits refused, nothing changed.
  ASSERT_EQ(gen2::ReadHead(107, nullptr, nullptr, const_cast<char*>("325")), 0);
  EXPECT_EQ(prof::GetAppString("MAIN", "NorwickFLASHCOUNT", ""), "3,2,5");
  // Two texts are too short, ':' is the character right after '9', 'A' is a letter, and "310" has
  // a count of 0. Each must be refused whole, without storing the digits that were good.
  for (const char* bad : {"0", "", "3:5", "A25", "310"})
    EXPECT_EQ(gen2::ReadHead(107, nullptr, nullptr, const_cast<char*>(bad)), 2000) << bad;
  EXPECT_EQ(gen2::ReadHead(107, nullptr, nullptr, nullptr), 2000);
  EXPECT_EQ(prof::GetAppString("MAIN", "NorwickFLASHCOUNT", ""), "3,2,5");
  EXPECT_EQ(g_nBlackFlashCount, 5);

  // Close: both keys written, the port closed.
  stComm.nSpecularComponent = 1;
  stComm.nUVPosition = 2;
  stComm.nApertureSize = -1;
  EXPECT_TRUE(DriverCommPort().IsOpen());
  EXPECT_EQ(gen2::ReadHead(19, nullptr, nullptr, text), 0);
  EXPECT_FALSE(DriverCommPort().IsOpen());
  EXPECT_EQ(stComm.bCommunications, 0);
  EXPECT_EQ(prof::GetAppString("MAIN", "NorwickSETUP", ""), "120");  // Extra Large: index 0
  EXPECT_EQ(prof::GetAppString("MAIN", "NorwickFLASHCOUNT", ""), "3,2,5");
  ExpectQuiet();
}

TEST_F(Gen2Driver, SetupKeyReadsOnlyWhatItsTablesHold) {
  namespace prof = plat::profile;
  // The digits are specular, UV and aperture, the last stored one higher than its index: "145"
  // gives aperture 4 and "100" gives -1. A missing or unusable digit leaves its setting alone, so
  // "1" changes only the specular component.
  struct Case {
    const char* text;
    int specular, uv, aperture;
  } cases[] = {
      {"001", 0, 0, 0},  {"145", 1, 4, 4},  {"100", 1, 0, -1},
      {"1", 1, 3, 2},    {"9:?", 0, 3, 2},  {"", 0, 0, 0},  // empty: the default
  };
  for (const auto& c : cases) {
    // Starting values that differ from the empty text's result of 0, 0, 0 in UV and aperture, so a
    // setting that was not read can be told from one that was.
    stComm.nSpecularComponent = 0;
    stComm.nUVPosition = 3;
    stComm.nApertureSize = 2;
    prof::WriteString("MAIN", "NorwickSETUP", c.text, prof::ModuleProfileFile(&plat::ThisModule()));
    gen2::LoadSetupSetting();
    EXPECT_EQ(stComm.nSpecularComponent, c.specular) << c.text;
    EXPECT_EQ(stComm.nUVPosition, c.uv) << c.text;
    EXPECT_EQ(stComm.nApertureSize, c.aperture) << c.text;
  }
}

TEST_F(Gen2Driver, NorburyPlatesAndLens) {
  model.SetModelLetter('s');
  model.SetPlateLetter('N');
  Connect();
  EXPECT_EQ(HeadRecord[33], 'Y');
  struct Case {
    int size;
    const char* message;
    int result;
  } cases[] = {
      {0, nullptr, 0},
      {2, "The incorrect Aperture Plate is installed!", -1},
      {7, "The Norwick does not support the  Aperture Plate.", -1},
  };
  for (const auto& c : cases) {
    if (c.message != nullptr) ui->AnswerMessageBox(c.message, IDOK);
    // The size is passed by pointer, so the call gets a copy and the case table stays as written.
    int size = c.size;
    model.ClearLog();
    EXPECT_EQ(gen2::ReadHead(117, nullptr, &size, text), c.result) << c.size;
    // The instrument is asked about its plate first, even for size 7, which is then refused.
    EXPECT_EQ(model.CommandsSent().at(0), "SX");
    ExpectQuiet();
  }
  // The two refused sizes leave the setting at the last accepted one, from the first case.
  EXPECT_EQ(stComm.nApertureSize, 0);

  // The lens moves, or the instrument says it cannot.
  int size = 1;
  EXPECT_EQ(gen2::ReadHead(119, nullptr, &size, text), 0);
  EXPECT_EQ(stComm.nLensSize, 1);
  model.SetCapabilities("AA005FYYYYN000BF3601040000L364071YNYY000");  // aperture fixed
  size = 2;
  ui->AnswerMessageBox("failed to place the Aperture (Lens) in the  Small position.", IDOK);
  EXPECT_EQ(gen2::ReadHead(119, nullptr, &size, text), 1);
  // A size outside the table is turned away with -1 before anything is sent, which the empty log
  // confirms. A null size gets the same result.
  size = 9;
  model.ClearLog();
  EXPECT_EQ(gen2::ReadHead(119, nullptr, &size, text), -1);
  EXPECT_TRUE(model.CommandsSent().empty());
  EXPECT_EQ(gen2::ReadHead(119, nullptr, nullptr, text), -1);
  ExpectQuiet();
}

TEST_F(Gen2Driver, NorwickPlatesAreOnlyPlaced) {
  Connect();
  ui->AnswerMessageBox(
      "Place the  Aperture Plate onto the spectrophotometer. Press OK when the Aperture Plate is in position", IDOK);
  int size = 7;
  EXPECT_EQ(gen2::ReadHead(117, nullptr, &size, text), -1);
  ui->AnswerMessageBox("Place the Medium Aperture Plate", IDOK);
  size = 1;
  EXPECT_EQ(gen2::ReadHead(117, nullptr, &size, text), 0);
  // On this model a plate change is purely a prompt to the operator. Nothing goes to the
  // instrument, neither for the refused size nor for the accepted one.
  EXPECT_TRUE(model.CommandsSent().empty());
  ExpectQuiet();
}

TEST_F(Gen2Driver, UndeterminedOpticsAreRestoredAndALastingStateEnds) {
  model.SetModelLetter('s');
  Connect();
  stComm.nApertureSize = 0;
  model.SetUndetermined(false);
  EXPECT_EQ(gen2::ReadHead(2, nullptr, nullptr, text), 0);
  // After the query, the aperture and UV settings are sent again one at a time.
  EXPECT_EQ(model.CommandsSent(), (Commands{"SX", "S", "GI", "AN", "F000"}));
  model.SetUndetermined(true);
  model.ClearLog();
  EXPECT_EQ(gen2::ReadHead(2, nullptr, nullptr, text), 0);
  // The same five commands as in the first run: the driver restores the optics once and returns 0,
  // and does not keep trying until the state clears.
  EXPECT_EQ(model.CommandsSent(), (Commands{"SX", "S", "GI", "AN", "F000"}));
  EXPECT_EQ(gen2::ReadHead(32, nullptr, nullptr, text), 0);
}

TEST_F(Gen2Driver, OperationsWithoutTrafficOrWithNullArguments) {
  Connect();
  double data[80];
  // A recognisable fill, so that a write by an operation that should do nothing is noticed.
  std::fill_n(data, 80, 3.0);
  for (int op : {1, 3, 37, 38, 127, 128, 200}) {
    EXPECT_EQ(gen2::ReadHead(op, data, nullptr, nullptr), 0) << op;
  }
  EXPECT_TRUE(model.CommandsSent().empty());
  EXPECT_TRUE(std::all_of(data, data + 80, [](double v) { return v == 3.0; }));
  // Operations 21, 23 and 26 judge the status text they are given. 21 returns 1 for a T in second
  // place, 23 returns 100 for a leading X, and 26 returns 1 for an E in fourth place. A null text
  // counts as no finding, and so does one too short to have that place, such as "CRI" for 26.
  struct Case {
    int op;
    const char* text;
    int result;
  } cases[] = {
      {21, "CTIILL", 1}, {21, "CRIILL", 0}, {21, "", 0},       {21, nullptr, 0},
      {23, "XRIILL", 100}, {23, "CRIILL", 0}, {23, nullptr, 0},
      {26, "CRIELL", 1}, {26, "CRI", 0},    {26, nullptr, 0},
      {106, nullptr, 2000}, {8, nullptr, 2000}, {117, nullptr, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gen2::ReadHead(c.op, nullptr, nullptr, const_cast<char*>(c.text)), c.result) << c.op;
  EXPECT_TRUE(model.CommandsSent().empty());
}

TEST_F(Gen2Driver, FailedOpticsCommandsReportTheirResult) {
  // Connected while the model still answers, so that the 111 below belongs to the optics commands
  // and not to a failed connection.
  Connect();
  plat::SetTimeScale(0.01);
  model.SetSilent(true);
  EXPECT_EQ(gen2::ReadHead(68, nullptr, nullptr, text), 111);
  EXPECT_EQ(gen2::SetUVCalibratorPosition(4), 111);
  // Position 3 gives -1 where the silent line gives 111 for position 4, so callers can tell the
  // two outcomes apart.
  EXPECT_EQ(gen2::SetUVCalibratorPosition(3), -1);
  EXPECT_EQ(gen2::ReadHead(108, nullptr, nullptr, text), 111);
}

TEST_F(Gen2Driver, SilenceEndsTheOperationWithTheConnectionsResult) {
  plat::SetTimeScale(0.01);
  for (bool echo : {false, true}) {
    model.SetSilent(true);
    model.SetEcho(echo);
    unexpected.clear();
    double data[40];
    EXPECT_EQ(gen2::ReadHead(8, data, nullptr, text), 111) << echo;
    EXPECT_EQ(stComm.bEmulationMode, 0);  // the question defaults to No
    ASSERT_EQ(unexpected.size(), 1u);
    EXPECT_NE(unexpected[0].find("enable emulation mode"), std::string::npos);
    // The log is not cleared between the rounds, so there may be at most one "S" over both of
    // them. A measurement command must not follow a failed connection.
    EXPECT_TRUE(model.CommandsSent().empty() || model.CommandsSent() == Commands{"S"}) << echo;
  }
}

int Uncreatable(const char*) { return 1; }

TEST_F(Gen2Driver, AnUncreatableCalibrationFileEndsTheConnection) {
  // Replaces the whole set installed by SetUp: only the loading step is filled in here.
  gen2::ConnectSteps steps;
  steps.loadFactoryTable = Uncreatable;
  gen2::SetConnectSteps(steps);
  g_tables.factoryValid = false;
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  // A second answer is needed because operation 2 finds no connection and tries to connect again,
  // which raises the question once more.
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  EXPECT_EQ(gen2::ReadHead(0, nullptr, nullptr, text), 1);
  EXPECT_EQ(gen2::ReadHead(2, nullptr, nullptr, text), 1);  // and every operation after it
  EXPECT_EQ(model.CommandsSent(), (Commands{"S", "S"}));  // the capabilities, nothing more
  EXPECT_EQ(g_bConnected, 0);
  EXPECT_EQ(stComm.bEmulationMode, 0);
  ExpectQuiet();
}

TEST_F(Gen2Driver, EmulationCyclesItsSamplesAndKeepsTheTable) {
  model.SetSilent(true);
  plat::SetTimeScale(0.01);
  ui->AnswerMessageBox("enable emulation mode", IDYES);
  EXPECT_EQ(gen2::ReadHead(0, nullptr, nullptr, text), 111);
  ASSERT_EQ(stComm.bEmulationMode, 1);
  // The model answers again from here on, so a command that escaped emulation would reach it and
  // appear in the log checked at the end.
  model.SetSilent(false);
  model.ClearLog();
  plat::SetTimeScale(kRoomy);

  ui->AnswerMessageBox("internal white tile data", IDYES);
  AnswerCalibration();
  ASSERT_EQ(gen2::ReadHead(0, nullptr, nullptr, text), 0);
  // An emulated calibration hands its table over without the save flag, so the table is used for
  // this session and nothing counts as saved.
  EXPECT_EQ(g_tables.saves, 0);
  EXPECT_EQ(g_tables.kept, 1);
  EXPECT_NEAR(g_tables.eprom[0], 57.599, 1e-9);
  EXPECT_NEAR(g_tables.eprom[39], 88.229, 1e-9);
  EXPECT_EQ(g_bConnected, 0);

  double first[40], second[40], data[40];
  std::vector<double> at4;
  // Seven measurements for six samples: the last one shows the cycle starting over.
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(gen2::ReadHead(8, data, nullptr, text), 0) << i;
    if (i == 0) std::copy_n(data, 40, first);
    if (i == 1) std::copy_n(data, 40, second);
    at4.push_back(data[4]);
  }
  // Emulated samples pass through the same white tile calculation as real ones: 69.66 * 0.01 /
  // 57.599 * 94.0 is about 1.1368.
  EXPECT_NEAR(first[0], 69.66 * 0.01 / 57.599 * g_tables.sci[0], 1e-12);
  EXPECT_NEAR(second[4], 21.44 * 0.01 / 80.938 * g_tables.sci[4], 1e-12);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(data[i], first[i]) << i;  // the seventh is the first again
  // The seventh value is left out because it repeats the first. Sorting brings equal values
  // together, as std::unique drops only neighbouring duplicates; it returns the end of the range
  // when all six differ.
  std::sort(at4.begin(), at4.end() - 1);
  EXPECT_EQ(std::unique(at4.begin(), at4.end() - 1), at4.end() - 1);  // six different samples

  std::string reply;
  // A direct exchange is answered by the emulation as well, and it updates the global status texts
  // just as an instrument's reply would.
  ASSERT_EQ(gen2::Transact("GE", reply, gen2::kOpticsTimeoutMs), 0);
  EXPECT_STREQ(StatusRecord, "ENR000xxxx1xxxxa6.01");
  EXPECT_EQ(g_szInstrumentStatus[2], 'E');
  EXPECT_EQ(g_tables.saves, 0);
  EXPECT_EQ(model.CommandsSent(), Commands{});  // nothing but wake-ups on the line
}

}  // namespace
