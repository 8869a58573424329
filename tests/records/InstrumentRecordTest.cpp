// A real instrument's stored record as emulation leaves it, in every driver
// that keeps one: the record in place (its calibration period run out, and
// the driver's own tables: white tiles, standard counts), the library loaded
// in emulation as an application loads it, connected, calibrated, measured
// and closed with every prompt at its default answer; then the record byte
// for byte, and the real instrument's next result as it was before, both
// when emulation is switched off in the same load and in the next load.
//
// One row per driver.  A row names the file that holds the record (and the
// keys of [Main] that belong to it), puts the real instrument's record there
// before the library first loads, and takes the real instrument's result
// (over the line against its model where the result needs the instrument);
// rows of other drivers and generations go into the same table.  Built
// twice: the 6.8 line's model shares a class name with the line models the
// Cresk and Tamberly models are built on, so its row has a program of its
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TestHome.h"
#ifdef RECORD_KELWYN
#include "KelwynRecordInstrument.h"
#else
#include "CreskInstrument.h"
#include "Gen2RecordInstrument.h"
#include "TamberlyInstrument.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace prof = plat::profile;
using hubrix::test::LoadedDriver;
using Setting = LoadedDriver::Setting;

constexpr int kClose = 19;  // the dispatcher's close

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file without its [Main] section: the driver's settings may change
// (the emulation switch is one of them), its record may not.
std::string WithoutMain(const std::string& text) {
  std::string out;
  bool inMain = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (!line.empty() && line[0] == '[') {
      std::string name = line.substr(1, line.find(']') - 1);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      inMain = name == "main";
    }
    if (!inMain) out += line;
    at = end;
  }
  return out;
}

using Result = std::pair<int, std::vector<double>>;  // result code and the values

// The real instrument's result: a measurement.
Result Measured(const LoadedDriver& d) {
  std::vector<double> data(160, -1.0);
  const int result = d.Measure(data.data());
  return {result, data};
}

struct Row {
  const char* name;
  const char* built;
  // The settings INI beside the library ("": named after the library), and
  // the file of the record there ("": the settings INI).
  const char* settingsFile;
  const char* recordFile;
  // Puts the real instrument's record in place.
  std::function<void(const std::string& file)> record;
  // The real instrument on COM3 (null: none is needed, the real result is
  // taken before any traffic).
  std::function<std::shared_ptr<void>()> instrument;
  // The real instrument's result that must not change, with the operator's
  // answers it needs.
  std::function<Result(const LoadedDriver& d, plat::ui::Script& ui, void* instrument)> real;
  // What the library needs in [Main] at every load besides the emulation
  // switch and the port (the instrument's serial number).
  std::vector<Setting> main = {};
  // The keys of [Main] that belong to the record (instrument registers the
  // driver stores there).
  std::vector<const char*> mainKeys = {};
  // The instrument's time-outs scaled for the row: short ones where the
  // real result needs no reply in time, as written where the line's model
  // must answer a wake-up within its window on a loaded machine.
  double timeScale = 0.01;
};

#ifndef RECORD_KELWYN

// A first-generation record whose measurement limit has run out: counted
// to its limit, calibrated and expired days ago.
void ExpiredPeriod(const std::string& file) {
  const std::time_t now = plat::Now();
  prof::WriteString("CALIBRATION", "HOURS", "4", file);
  prof::WriteString("CALIBRATION", "MINUTES", "0", file);
  prof::WriteString("CALIBRATION", "MEASUREMENTS", "2", file);
  prof::WriteString("CALIBRATION", "bMEASUREMENTS", "1", file);
  prof::WriteString("CALIBRATION", "bTIME", "1", file);
  prof::WriteString("CALIBRATION", "MEASUREMENT_COUNT", "2", file);
  prof::WriteString("CALIBRATION", "DATE", plat::FormatTime(now - 3 * 86400), file);
  prof::WriteString("CALIBRATION", "EXPIRATION", plat::FormatTime(now - 3 * 86400 + 4 * 3600), file);
}

// The white tile the real instrument's calibrations stored (not the
// emulation's canned one).
void PellumTiles(const std::string& file) {
  for (int nm = 400; nm <= 700; nm += 10)
    prof::WriteString("WhiteTileData", "SCE_" + std::to_string(nm), "90.250", file);
}

// The instrument's tile-data file as it came with the instrument: the
// certified remissions (its calibration adds the counts it measures).
void CreskRemissions(const std::string& file) {
  for (int k = 0; k < 16; ++k) {
    const std::string key = std::to_string(400 + 20 * k) + "nm";
    prof::WriteString("WHITE_STANDARD_REMISSION", key, "95.00", file);
    prof::WriteString("BLACK_STANDARD_REMISSION", key, "0.50", file);
  }
}


void WithPellumTiles(const std::string& file) {
  ExpiredPeriod(file);
  PellumTiles(file);
}

// The first generation: the record is an expired period; the real result a
// measurement refused as expired (123), which an emulated calibration that
// reached the record would have let pass.
Row FirstGeneration(const char* name, const char* built, const char* settings = "",
                    std::function<void(const std::string&)> record = ExpiredPeriod) {
  return {name, built, settings, "", std::move(record), nullptr,
          [](const LoadedDriver& d, plat::ui::Script&, void*) {
            Result r = Measured(d);
            EXPECT_EQ(r.first, 123);
            return r;
          }};
}

// Cresk: its calibration made over the line, with the certified remissions
// of its tile file; the measurement of the sample that follows.
Result CreskReal(const LoadedDriver& d, plat::ui::Script& ui, void* instrument) {
  using Viewport = hubrix::sim::CreskInstrument::Viewport;
  static_cast<hubrix::sim::CreskInstrument*>(instrument)
      ->QueueViewports({Viewport::kBlackTrap, Viewport::kWhiteTile, Viewport::kSample});
  ui.AnswerMessageBox("Instrument is not calibrated! Do you want to calibrate it?", IDYES);
  ui.AnswerMessageBox("Black Trap", IDOK);
  ui.AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  Result r = Measured(d);
  EXPECT_EQ(r.first, 0);
  return r;
}

// Tamberly: the standardization registers of the slot the real instrument
// was standardized in (slot 7: UV calibrated, 1.000 inch lens and plate).
constexpr std::array<const char*, 4> kRegisters = {"STANDARDIZATION_MODE", "STANDARDIZATION_UV",
                                                   "STANDARDIZATION_SPOT_SIZE", "STANDARDIZATION_PORT_PLATE"};

void TamberlyRegisters(const std::string& file) {
  const char* values[] = {"0007", "0001", "03E8", "03E8"};
  for (std::size_t i = 0; i < kRegisters.size(); ++i) prof::WriteString("MAIN", kRegisters[i], values[i], file);
}

std::shared_ptr<void> StartTamberly() {
  using Instrument = hubrix::sim::TamberlyInstrument;
  auto m = std::make_shared<Instrument>();
  EXPECT_TRUE(m->Create("COM3"));
  m->Line().SetBaud(0);
  m->SetPlate("03E8");
  Instrument::Mode slot0, slot7;
  slot0.uv = "0001", slot0.lens = "06D6", slot0.plate = "06D6", slot0.flags = "100";
  slot7.uv = "0001", slot7.lens = "03E8", slot7.plate = "03E8", slot7.flags = "111";
  m->SetMode(0, slot0);
  m->SetMode(7, slot7);
  return m;
}

// The connection selects the stored slot (the instrument starts in slot 0),
// then the measurement; the slot it left the instrument in is the last value.
Result TamberlyReal(const LoadedDriver& d, plat::ui::Script&, void* instrument) {
  auto* model = static_cast<hubrix::sim::TamberlyInstrument*>(instrument);
  model->SetCurrentSlot(0);
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  Result r = Measured(d);
  EXPECT_EQ(r.first, 0);
  r.second.push_back(model->CurrentSlot());
  EXPECT_EQ(model->CurrentSlot(), 7);
  return r;
}

void NorwickTables(const std::string& file) {
  gen2test::WriteFactoryTables(file);
  gen2test::WriteInstrumentTable(file);
}

Result NorwickReal(const LoadedDriver& d, plat::ui::Script&, void*) {
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  Result r = Measured(d);
  EXPECT_EQ(r.first, 0);
  return r;
}

const Row kRows[] = {
    FirstGeneration("Kelrodd", RECORD_KELRODD),
    FirstGeneration("Kelruna", RECORD_KELRUNA),
    FirstGeneration("Kelrisk", RECORD_KELRISK),
    FirstGeneration("Trassel", RECORD_TRASSEL),
    FirstGeneration("Ostile", RECORD_OSTILE),
    FirstGeneration("Pellum", RECORD_PELLUM, "", WithPellumTiles),
    FirstGeneration("Brevan", RECORD_BREVAN),
    FirstGeneration("Wexley", RECORD_WEXLEY),
    FirstGeneration("Sorvi", RECORD_SORVI),
    FirstGeneration("Sorvel", RECORD_SORVEL),
    FirstGeneration("Vistrel", RECORD_VISTREL),
    FirstGeneration("Kelmor", RECORD_KELMOR),
    FirstGeneration("Kelvane", RECORD_KELVANE),
    FirstGeneration("Dunmore", RECORD_DUNMORE, "Kelmark.INI"),
    FirstGeneration("Hollin", RECORD_HOLLIN),
    FirstGeneration("Pomfret", RECORD_POMFRET),
    FirstGeneration("Yarrix", RECORD_YARRIX),
    FirstGeneration("Yarrin", RECORD_YARRIN),
    FirstGeneration("Brantle", RECORD_BRANTLE),
    FirstGeneration("Faldor", RECORD_FALDOR),
    FirstGeneration("Faldane", RECORD_FALDANE),
    // No driver folder set: the tile file lives beside the library.
    {"Cresk", RECORD_CRESK, "", "Cresk2039.INI", CreskRemissions,
     [] {
       auto m = std::make_shared<hubrix::sim::CreskInstrument>();
       EXPECT_TRUE(m->Create("COM3"));
       m->Line().SetBaud(0);
       return std::static_pointer_cast<void>(m);
     },
     CreskReal},
    // The standardization registers the real instrument left in [Main].
    {"Tamberly", RECORD_TAMBERLY, "", "", TamberlyRegisters, StartTamberly, TamberlyReal,
     {{"SERIALNUMBER", "QZ12345"}}, {kRegisters.begin(), kRegisters.end()}},
    // The serial number's file with its factory and its own white-tile
    // tables; a real measurement divides by the instrument's own table.
    {"Norwick", RECORD_NORWICK, "", "QV1234.INI", NorwickTables,
     [] {
       auto m = latertest::StartNorwick();
       m->SetRecord(0, "RINR000");  // calibrated
       return std::static_pointer_cast<void>(m);
     },
     NorwickReal, {{"SERIALNUMBER", latertest::kNorwickSerial}}, {}, 1.0},
};

#else

// Kelwyn: the serial number's file with a period whose measurement limit has
// run out; the real instrument's measurement is refused as expired.
void KelwynPeriod(const std::string& file) {
  prof::WriteString("CALIBRATION", "bTIME", "0", file);
  prof::WriteString("CALIBRATION", "bMEASUREMENTS", "1", file);
  prof::WriteString("CALIBRATION", "MEASUREMENTS", "1", file);
  prof::WriteString("CALIBRATION", "MEASUREMENT_COUNT", "1", file);
  prof::WriteString("CALIBRATION", "CALIBRATION_DATE", plat::FormatTime(plat::Now() - 3600), file);
}

Result KelwynReal(const LoadedDriver& d, plat::ui::Script& ui, void*) {
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  ui.AnswerMessageBox("The calibration has expired.", IDOK);
  Result r = Measured(d);
  EXPECT_EQ(r.first, 123);
  return r;
}

const Row kRows[] = {
    {"Kelwyn", RECORD_KELWYN, "", "CB4711.INI", KelwynPeriod,
     [] { return std::static_pointer_cast<void>(latertest::StartKelwyn()); }, KelwynReal},
};

#endif

// The library's folder in the test's home (as LoadedDriver places it).
fs::path Folder(const Row& row) {
  return fs::path(hubrix::test::CurrentHome()) / "drivers" / fs::path(row.built).stem();
}

std::string SettingsPath(const Row& row) {
  const std::string name =
      row.settingsFile[0] != '\0' ? row.settingsFile : fs::path(row.built).stem().string() + ".INI";
  return (Folder(row) / name).string();
}

std::string RecordPath(const Row& row) {
  return row.recordFile[0] != '\0' ? (Folder(row) / row.recordFile).string() : SettingsPath(row);
}

// The library loaded real (its port COM3) or emulating.  A library whose
// settings file is not named after it gets the settings there.
std::unique_ptr<LoadedDriver> Load(const Row& row, bool emulating) {
  std::vector<Setting> main = {{"EMULATION_MODE", emulating ? "1" : "0"}, {"PORT", "COM3"}};
  main.insert(main.end(), row.main.begin(), row.main.end());
  if (row.settingsFile[0] != '\0') {
    fs::create_directories(Folder(row));
    for (const auto& [key, value] : main) prof::WriteString("Main", key, value, SettingsPath(row));
  }
  auto d = std::make_unique<LoadedDriver>(row.built, main);
  EXPECT_TRUE(d->Loaded());
  return d;
}

// The record as the row names it: the file without [Main], then the keys of
// [Main] that belong to it, each as its line would read.
std::string Record(const Row& row) {
  std::string record = WithoutMain(Slurp(RecordPath(row)));
  for (const char* key : row.mainKeys)
    record += std::string(key) + "=" + prof::GetString("Main", key, "<none>", SettingsPath(row)) + "\n";
  return record;
}

class InstrumentRecord : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.01); }  // each row sets its own
  void TearDown() override { plat::SetTimeScale(0); }
};

TEST_F(InstrumentRecord, EmulationLeavesTheRealRecordAndTheNextRealResult) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    plat::SetTimeScale(row.timeScale);
    // Prompts nobody expects take their default after a short wait.
    plat::ui::ScriptedSession ui{[](const std::string&) {}};
    ui->SetPatience(20);
    std::shared_ptr<void> instrument = row.instrument ? row.instrument() : nullptr;
    // The record is there before the library first loads, as a real
    // instrument's record is.
    fs::create_directories(Folder(row));
    row.record(RecordPath(row));
    Result before;
    {
      auto d = Load(row, false);
      if (!d->Loaded()) continue;
      before = row.real(*d, ui.script(), instrument.get());
      EXPECT_TRUE(ui->WaitIdle());
    }
    const std::string record = Record(row);
    ASSERT_NE(record, "");
    {
      auto d = Load(row, true);
      d->Call("InitializeDriver");
      d->Call("PerformCalibration");
      Measured(*d);  // one: the emulation's own count stays below the limit
      char text[256] = {};
      d->ReadHead(kClose, nullptr, nullptr, text);
      EXPECT_EQ(Record(row), record);
      // Out of emulation in the same load: the real instrument's own record.
      ASSERT_EQ(d->Call("SetEmulationMode", 0), 0);
      const Result same = row.real(*d, ui.script(), instrument.get());
      EXPECT_EQ(same.first, before.first);
      EXPECT_EQ(same.second, before.second);
      EXPECT_TRUE(ui->WaitIdle());
    }
    {
      auto d = Load(row, false);
      const Result after = row.real(*d, ui.script(), instrument.get());
      EXPECT_EQ(after.first, before.first);
      EXPECT_EQ(after.second, before.second);
      EXPECT_TRUE(ui->WaitIdle());
    }
  }
}

}  // namespace
