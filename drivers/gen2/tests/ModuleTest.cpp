// The five built driver libraries, loaded as an application loads them,
// against the instrument model over a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "CalibrationTables.h"
#include "DriverExportNames.h"
#include "Gen2Model.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/number.h"

namespace {

using hubrix::sim::Gen2Model;
constexpr double kRoomy = 4.0;
using hubrix::test::LoadedDriver;
using gen2test::WriteFactoryTables;
using gen2test::WriteInstrumentTable;
using Commands = std::vector<std::string>;
namespace prof = plat::profile;

struct Module {
  const char* model;
  const char* built;
  int calventoId;
  const char* serial;  // one the library accepts
};
const Module kModules[] = {
    {"Norwick", GEN2_NORWICK, 0, "QV1234"},
    {"NorburyPlus", GEN2_NORBURYPLUS, 6, "QV1234"},
    {"Norbury", GEN2_NORBURY, 5, "QV1234"},
    {"NorburyPlusCT", GEN2_NORBURYPLUSCT, 7, "QV1234"},
    {"Norvale", GEN2_NORVALE, 19, "Norvale1234"},
};


// The first generation's set less four, with the later additions.
const char* const kRemoved[] = {"PerformMeasurement_1", "InstrumentInitTranslation", "InstrumentEditTranslation",
                                "InstrumentExitTranslation"};
const char* const kAdded[] = {
    "AdjustUVChannels", "DecipherErrorMessage", "EnterSerialNumber", "GetDigitalSignature", "GlossSupported",
    "IsProfiled", "IsConfiguredToProfile", "PerformGlossMeasurement", "PerformRemoteGlossMeasurement",
    "PerformMeasurement_SCI_SCE", "PerformTriggerMeasurement", "PerformTriggerMeasurement_SCI_SCE",
    "SCISCESupported", "UnsolicitedCallback", "DisableEmbeddedCalvento", "EnableEmbeddedCalvento",
    "GetEmbeddedProfile", "IsEmbeddedCalventoEnabled", "IsEmbeddedCalventoSupported", "IsEmbeddedProfileExpired",
    "ResetEmbeddedCalventoExpiration", "SendEmbeddedProfile", "SetEmbeddedProfileDaysToExpiration"};

std::set<std::string> LineExportNames() {
  std::set<std::string> names(std::begin(hubrix::test::kDriverExportNames), std::end(hubrix::test::kDriverExportNames));
  for (const char* name : kRemoved) names.erase(name);
  names.insert(std::begin(kAdded), std::end(kAdded));
  return names;
}

class Gen2Module : public ::testing::Test {
 public:
  void SetUp() override {
    // Waits four times as long as written: a 50 ms wake-up leaves a loaded
    // machine room to answer.  The tests that wait out a time-out shorten it.
    plat::SetTimeScale(kRoomy);
    ui->SetPatience(300);
  }
  void TearDown() override { plat::SetTimeScale(0); }

  static double Eprom(const std::string& file, int i) {
    const std::string key = "EPROM_" + std::to_string(360 + 10 * i);
    return plat::ReadDecimal(prof::GetString("EPROM_WhiteTileData", key, "-1.0", file)).value_or(0.0);
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
};

TEST_F(Gen2Module, EveryLibraryCarriesTheWholeSetAndItsModel) {
  const std::set<std::string> names = LineExportNames();
  ASSERT_EQ(names.size(), 151u);
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.model);
    LoadedDriver d(m.built);
    ASSERT_TRUE(d.Loaded());
    for (const std::string& name : names) EXPECT_NE(d.Find(name.c_str()), nullptr) << name;
    for (const char* name : kRemoved) EXPECT_EQ(d.Find(name), nullptr) << name;
    EXPECT_NE(d.Find("ReadHead"), nullptr);
    EXPECT_EQ(d.Text("GetInstrumentName"), m.model);
    // The line's own texts and the panel's.
    EXPECT_EQ(plat::res::LoadString(d.Handle(), 125), "Place The BLACK Calibration Tile In The Viewport.");
    EXPECT_EQ(plat::res::LoadString(d.Handle(), 110), "Large");
    EXPECT_EQ(d.Call("GetBaudRate"), 19200);
    // The result texts of the driver core.
    char text[128] = {};
    EXPECT_EQ(d.Get<int (*)(int, char*)>("DecipherErrorMessage")(0, text), 0);
    EXPECT_STREQ(text, "No errors occurred!");
    double data[40];
    std::fill_n(data, 40, 0.5);
    EXPECT_EQ(d.Get<int (*)(double*)>("AdjustUVChannels")(data), 0);  // UV included: unchanged
    EXPECT_EQ(data[0], 0.5);
  }
}

TEST_F(Gen2Module, ProfileIdentifierPerModel) {
  for (const Module& m : kModules) {
    const std::string key = std::string("Software\\Tavrell\\Spectrophotometers\\") + m.model;
    plat::reg::Key probe;
    ASSERT_EQ(probe.Create(plat::reg::Root::LocalMachine, key), plat::reg::kOk);
    probe.Close();
    { LoadedDriver d(m.built); }
    ASSERT_EQ(probe.Open(plat::reg::Root::LocalMachine, key, plat::reg::kRead), plat::reg::kOk);
    char value[16] = {};
    std::uint32_t size = sizeof value, type = 0;
    ASSERT_EQ(probe.Query("CalventoID", &type, value, &size), plat::reg::kOk);
    EXPECT_EQ(std::string(value, strnlen(value, size)), std::to_string(m.calventoId)) << m.model;
  }
}

TEST_F(Gen2Module, NorwickConnectsCalibratesMeasuresAndCloses) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetModelLetter('x');
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  const std::string file = WriteFactoryTables(d, "QV1234");

  ui->AnswerMessageBox("internal white tile data", IDYES);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  char text[256] = {};
  ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  EXPECT_EQ(model.CommandsSent(), (Commands{"S", "HC", "S", "B1R0", "W1RE", "HC", "S", "S"}));
  const auto tile = Gen2Model::DefaultWhiteTile();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Eprom(file, i), Gen2Model::AsSent(tile[i])) << i;  // saved at once
  EXPECT_EQ(d.Call("Calibrated"), 1);
  ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  EXPECT_STREQ(text, "QV1234");

  const auto sample = Gen2Model::DefaultMeasurement();
  double data[40] = {};
  ASSERT_EQ(d.ReadHead(8, data, nullptr, text), 0);
  EXPECT_STREQ(text, "CRIILL");
  for (int i = 0; i < 40; ++i)
    EXPECT_NEAR(data[i], std::max(Gen2Model::AsSent(sample[i]), 0.001) * 0.01 / Gen2Model::AsSent(tile[i]) * (94.0 - 0.1 * i), 1e-12) << i;

  // The 400 nm cut-off, then the module's own AdjustUVChannels.
  ASSERT_EQ(d.ReadHead(68, nullptr, nullptr, text), 0);
  EXPECT_EQ(d.Call("GetUVPosition"), 1);
  ASSERT_EQ(d.ReadHead(8, data, nullptr, text), 0);
  EXPECT_EQ(d.Get<int (*)(double*)>("AdjustUVChannels")(data), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data[i], 0.001) << i;
  EXPECT_GT(data[4], 0.01);

  ASSERT_EQ(d.ReadHead(19, nullptr, nullptr, text), 0);
  EXPECT_EQ(d.Ini("MAIN", "NorwickSETUP"), "011");
  EXPECT_EQ(d.Ini("MAIN", "NorwickFLASHCOUNT"), "1,1,1");
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// Connects a Norvale library whose [MAIN] holds `stored`; `typed` is what
// the operator enters when the library asks for the number (null: it must
// not ask).  The serial number the connected library reports.
std::string ConnectNorvale(plat::ui::Script& ui, const char* stored, const char* typed) {
  Gen2Model model;
  EXPECT_TRUE(model.Create("COM3"));
  model.SetModelLetter('a');
  LoadedDriver d(GEN2_NORVALE, {{"PORT", "COM3"}, {"SERIALNUMBER", stored}});
  EXPECT_TRUE(d.Loaded());
  const std::string file = WriteFactoryTables(d, "Norvale1234");
  WriteInstrumentTable(file);
  if (typed != nullptr) {
    ui.SetText(9003, 9004, typed);
    ui.Ok(9003);
  }
  char text[256] = {};
  EXPECT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  EXPECT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  EXPECT_EQ(ui.Pending(), 0u);
  return text;
}

TEST_F(Gen2Module, NorvaleTakesItsOwnSerialNumbers) {
  EXPECT_EQ(ConnectNorvale(ui.script(), "Norvale1234", nullptr), "Norvale1234");
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Module, NorvaleRefusesTheOtherPrefix) {
  EXPECT_EQ(ConnectNorvale(ui.script(), "QV1234", "1234"), "Norvale1234");
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Module, EmulationChosenAfterAFailedConnectionLastsForThisLoad) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetSilent(true);
  plat::SetTimeScale(0.01);
  std::string ini;
  {
    LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    // No instrument: the factory table is not read, so its dialog shows.
    ui->Cancel(11253);
    ui->AnswerMessageBox("enable emulation mode", IDYES);
    char text[256] = {};
    EXPECT_EQ(d.ReadHead(2, nullptr, nullptr, text), 111);  // the connection's result
    EXPECT_EQ(d.Call("GetEmulationMode"), 1);
    EXPECT_EQ(model.CommandsSent(), Commands{});
  }
  EXPECT_EQ(prof::GetString("MAIN", "EMULATION_MODE", "<missing>", ini), "0");
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Module, MeasurementLimitCountsOnlyRealMeasurements) {
  LoadedDriver d(GEN2_NORBURY, {{"SERIALNUMBER", "QV1234"}, {"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  const std::string file = WriteFactoryTables(d, "QV1234");
  WriteInstrumentTable(file);
  prof::WriteString("CALIBRATION", "bMEASUREMENTS", "1", file);
  prof::WriteString("CALIBRATION", "MEASUREMENTS", "2", file);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);

  // Operations 37, 127 and 128 do nothing here: 0, nothing written or counted.
  double data[80];
  std::fill_n(data, 80, 7.0);
  char status[256] = "";
  auto remote = d.Get<int (*)(double*)>("PerformRemoteMeasurement");
  auto trigger = d.Get<int (*)(double*, int)>("PerformTriggerMeasurement");
  auto sciSce = d.Get<int (*)(double*, char*)>("PerformMeasurement_SCI_SCE");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(remote(data), 0);
    EXPECT_EQ(trigger(data, 0), 0);
    EXPECT_EQ(sciSce(data, status), 0);
  }
  EXPECT_TRUE(std::all_of(data, data + 80, [](double v) { return v == 7.0; }));
  EXPECT_EQ(d.Call("IsProfiled"), 0);

  EXPECT_EQ(d.Measure(data), 0);
  EXPECT_NEAR(data[0], 69.66 * 0.01 / 80.0 * 94.0, 1e-12);
  EXPECT_EQ(d.Measure(data), 0);
  ui->AnswerMessageBox("The calibration has expired.", IDOK);
  EXPECT_EQ(d.Measure(data), 123);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Module, SettingsKeysAreReadAtLoad) {
  LoadedDriver d(GEN2_NORBURY, {{"EMULATION_MODE", "1"},
                                {"SERIALNUMBER", "QV1234"},
                                {"NorburySETUP", "124"},
                                {"NorburyFLASHCOUNT", "3,2,1"}});
  ASSERT_TRUE(d.Loaded());
  char text[16] = {};
  ASSERT_EQ(d.ReadHead(106, nullptr, nullptr, text), 0);
  EXPECT_STREQ(text, "321");
  EXPECT_EQ(d.Call("GetUVPosition"), 2);
  EXPECT_EQ(d.Call("GetApertureSize"), 3);  // index 4: Ultra Small
}

TEST_F(Gen2Module, EmulationLeavesTheCalibrationFileAlone) {
  LoadedDriver d(GEN2_NORVALE, {{"SERIALNUMBER", "Norvale1234"}, {"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  const std::string file = WriteFactoryTables(d, "Norvale1234");
  WriteInstrumentTable(file);

  char text[256] = {};
  ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  double data[40];
  std::vector<double> first;
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(d.ReadHead(8, data, nullptr, text), 0) << i;
    if (i == 0) first.assign(data, data + 40);
  }
  EXPECT_NEAR(first[0], 69.66 * 0.01 / 80.0 * 94.0, 1e-12);
  EXPECT_EQ(std::vector<double>(data, data + 40), first);  // the seventh is the first again

  // An emulated calibration keeps its white tile in memory only.
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.ReadHead(6, nullptr, nullptr, text), 0);
  ASSERT_EQ(d.ReadHead(8, data, nullptr, text), 0);  // the second sample, on the emulated tile
  EXPECT_NEAR(data[4], 21.44 * 0.01 / 80.938 * (94.0 - 0.4), 1e-12);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Eprom(file, i), 80.0) << i;
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Module, EmulationWithAFreshIniMeasuresAndKeepsItsTileInMemory) {
  // Only EMULATION_MODE=1: no serial number, no white-tile tables.
  LoadedDriver d(GEN2_NORWICK, {{"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  ui->SetText(9003, 9004, "1234");
  ui->Ok(9003);
  ui->AnswerMessageBox("internal white tile data", IDYES);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("PerformCalibration"), 0);
  EXPECT_EQ(d.Call("Calibrated"), 1);
  double data[40] = {};
  ASSERT_EQ(d.Measure(data), 0);
  // The emulated tile corrects the emulated tile: the canned sample as sent.
  EXPECT_NEAR(data[0], 69.66 * 0.01, 1e-9);
  EXPECT_NEAR(data[4], 84.94 * 0.01, 1e-9);
  // Nothing of the emulated tile reached the calibration file.
  const std::string file = (std::filesystem::path(d.IniPath()).parent_path() / "QV1234.INI").string();
  for (const char* key : {"SCI_360", "SCE_750"}) {
    const std::string value = prof::GetString("FACTORY_WhiteTileData", key, "<missing>", file);
    EXPECT_TRUE(value == "-1.000" || value == "-1.0" || value == "<missing>") << key << " " << value;
  }
  EXPECT_EQ(Eprom(file, 0), -1.0);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// A reply that is lost or comes cut is asked for again (three writes in
// all): the connection goes through on the second.
TEST_F(Gen2Module, ALostOrCutReplyIsAskedForAgain) {
  // The lost reply waits out its 10 s time-out in 4 s; a 50 ms wake-up
  // keeps 20 ms to be answered.
  plat::SetTimeScale(0.4);
  struct Case {
    const char* name;
    std::size_t keep;  // bytes of the first "S" reply that arrive
  } cases[] = {{"dropped", 0}, {"cut", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gen2Model model;
    ASSERT_TRUE(model.Create("COM3"));
    model.SetModelLetter('x');
    LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
    ASSERT_TRUE(d.Loaded());
    gen2test::WriteInstrumentTable(WriteFactoryTables(d, "QV1234"));
    model.CutNextReply(c.keep);
    char text[256] = {};
    ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
    EXPECT_EQ(d.Call("GetCommunications"), 1);
    const Commands sent = model.CommandsSent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "S");
    EXPECT_EQ(sent[1], "S");  // the same command again
  }
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// A measurement reply short of its 40 values (its trailing field would
// stand in for the 750 nm value), or with 40 tokens but not the
// instrument's shape (the field glued after the last values, values of
// another form), is 111 and leaves the caller's values.
TEST_F(Gen2Module, AMeasurementReplyNotOfItsShapeIs111AndWritesNothing) {
  struct Case {
    int values;
    bool glued;
    int decimals;
    int result;
  } cases[] = {
      {39, false, 3, 111}, {35, false, 3, 111}, {39, true, 3, 111},
      {40, true, 3, 111},  {40, false, 2, 111}, {40, false, 3, 0},
  };
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetModelLetter('x');
  model.SetRecord(0, "RINR000");
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  gen2test::WriteInstrumentTable(WriteFactoryTables(d, "QV1234"));
  char text[256] = {};
  ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.values << (c.glued ? " glued" : "") << " decimals " << c.decimals);
    model.SetMeasurementValueCount(c.values);
    model.SetMeasurementTrailerGlued(c.glued);
    model.SetMeasurementDecimals(c.decimals);
    double data[40];
    std::fill_n(data, 40, 5.0);
    EXPECT_EQ(d.ReadHead(8, data, nullptr, text), c.result);
    EXPECT_EQ(std::count(data, data + 40, 5.0), c.result == 0 ? 0 : 40);
  }
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// The white-tile sections of a calibration file written by
// WriteFactoryTables and WriteInstrumentTable, as bytes: what stands before
// the expiry's section.
std::string TileSections(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return text.substr(0, text.find("[CALIBRATION]"));
}

// A Norwick whose calibration file holds both tables and whose record 0 is
// calibrated, connected: the file's path.
std::string ConnectCalibratedNorwick(Gen2Model& model, const LoadedDriver& d) {
  model.SetModelLetter('x');
  model.SetRecord(0, "RINR000");
  const std::string file = WriteFactoryTables(d, "QV1234");
  WriteInstrumentTable(file);
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  return file;
}

// Real, emulated and real again in one load: the real instrument measures
// with its own white tile again, and the emulation changed nothing in its
// calibration file.
TEST_F(Gen2Module, RealAgainAfterAnEmulationMeasuresWithItsOwnTables) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  const std::string file = ConnectCalibratedNorwick(model, d);
  std::vector<double> first(40, -1.0);
  ASSERT_EQ(d.Measure(first.data()), 0);
  const std::string before = TileSections(file);
  ASSERT_NE(before.find("EPROM_750=80.000"), std::string::npos);

  d.Call("SetEmulationMode", 1);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("PerformCalibration"), 0);
  std::vector<double> emulated(40, -1.0);
  ASSERT_EQ(d.Measure(emulated.data()), 0);
  EXPECT_EQ(TileSections(file), before);

  const int measurementsBefore = model.Measurements();
  d.Call("SetEmulationMode", 0);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  std::vector<double> last(40, -1.0);
  ASSERT_EQ(d.Measure(last.data()), 0);
  EXPECT_EQ(model.Measurements(), measurementsBefore + 1);
  EXPECT_EQ(last, first);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// Connected and calibrated, then silent: the measurement fails (111) on the
// record already held, with no calibration prompt, and writes nothing.
TEST_F(Gen2Module, ASilentInstrumentFailsTheMeasurementWithoutPrompts) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  ConnectCalibratedNorwick(model, d);
  model.SetSilent(true);
  plat::SetTimeScale(0.01);
  double data[40];
  std::fill_n(data, 40, 5.0);
  EXPECT_EQ(d.Measure(data), 111);
  EXPECT_EQ(std::count(data, data + 40, 5.0), 40);
  EXPECT_EQ(model.Measurements(), 0);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// A wake-up answered late: its line end stands before the next reply, which
// is still the instrument's answer to that command.
TEST_F(Gen2Module, AWakeUpAnsweredLateLeavesTheNextReplyReadable) {
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  ASSERT_TRUE(d.Loaded());
  ConnectCalibratedNorwick(model, d);
  model.ClearLog();
  double first[40];
  ASSERT_EQ(d.Measure(first), 0);
  // The wake-up just before the measurement command.
  const std::vector<std::string> seen = model.Commands();
  const auto measure = std::find_if(seen.begin(), seen.end(), [](const std::string& c) { return c[0] == 'M'; });
  ASSERT_NE(measure, seen.end());
  model.AnswerWakeUpLate(static_cast<int>(std::count(seen.begin(), measure, "*")));
  double data[40];
  EXPECT_EQ(d.Measure(data), 0);
  EXPECT_TRUE(std::equal(data, data + 40, first));
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// No instrument on the port: the Factory White Tile Data dialog still comes,
// and what the operator types and takes with OK is kept in the serial
// number's file, where the next connection reads it (no dialog then);
// Cancel keeps nothing.
TEST_F(Gen2Module, WithoutAnInstrumentTheFactoryDialogsOkKeepsItsValues) {
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Gen2Model model;
    ASSERT_TRUE(model.Create("COM3"));
    model.SetModelLetter('x');
    model.SetSilent(true);
    LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
    ASSERT_TRUE(d.Loaded());
    const std::string file = (std::filesystem::path(d.IniPath()).parent_path() / "QV1234.INI").string();
    plat::SetTimeScale(0.01);
    for (int col = 1; col <= 2; ++col)
      for (int row = 1; row <= 40; ++row) ui->SetCell(11253, 1063, col, row, col == 1 ? "95.500" : "91.250");
    if (ok) {
      ui->Ok(11253);
    } else {
      ui->Cancel(11253);
    }
    ui->AnswerMessageBox("enable emulation mode", IDNO);
    EXPECT_EQ(d.Call("InitializeDriver"), 111);
    EXPECT_TRUE(ui->WaitIdle());
    if (!ok) {
      EXPECT_EQ(prof::GetString("FACTORY_WhiteTileData", "SCI_360", "<missing>", file), "<missing>");
      continue;
    }
    EXPECT_EQ(prof::GetString("FACTORY_WhiteTileData", "SCI_360", "", file), "95.500");
    EXPECT_EQ(prof::GetString("FACTORY_WhiteTileData", "SCE_750", "", file), "91.250");

    // The instrument back: the kept table is read, no dialog; only the
    // instrument's own table is missing.
    model.SetSilent(false);
    plat::SetTimeScale(kRoomy);
    ui->AnswerMessageBox("internal white tile data", IDNO);
    EXPECT_EQ(d.Call("InitializeDriver"), 0);
    EXPECT_EQ(ui->Pending(), 0u);
  }
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

}  // namespace
