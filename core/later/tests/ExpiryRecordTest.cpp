// A real instrument's calibration record (the [CALIBRATION] section of its
// <serial>.INI beside the library) as emulation and connection leave it,
// for one driver of each later family: the built libraries, loaded as an
// application loads them, against the instrument models over a
// pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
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
// Built twice: the 6.8 family's model shares its class name with the line
// models the Kelsing and Halset models are built on.
#ifdef LATER_KELWYN
#include "KelwynRecordInstrument.h"
#else
#include "Gen2RecordInstrument.h"
#include "HalsetInstrument.h"
#include "KelsingInstrument.h"
#endif

namespace {

using hubrix::test::LoadedDriver;
using Answers = std::vector<std::pair<const char*, int>>;
using Setting = LoadedDriver::Setting;
namespace prof = plat::profile;

constexpr char kExpired[] = "The calibration has expired.";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One driver of a family: its model on COM3 (a calibrated instrument), the
// serial number the real instrument reports, what its library needs in
// [MAIN] and beside it, and the operator's answers.
struct Family {
  const char* name;
  const char* built;
  const char* serial;
  std::function<std::shared_ptr<void>()> model;
  std::vector<Setting> main;              // besides PORT (real) or EMULATION_MODE (emulated)
  void (*prepare)(const LoadedDriver& d, const std::string& serial);  // may be null
  Answers realCalibration;
  Answers emulatedConnect;
  Answers emulatedCalibration;
  int emulatedMeasurement;  // what an emulated measurement gives
};

template <class Model>
std::shared_ptr<void> Started(std::shared_ptr<Model> model) {
  EXPECT_TRUE(model->Create("COM3"));
  return model;
}

#ifndef LATER_KELWYN
void Gen2Tables(const LoadedDriver& d, const std::string& serial) {
  gen2test::WriteInstrumentTable(gen2test::WriteFactoryTables(d, serial));
}
#endif

const Family kFamilies[] = {
#ifndef LATER_KELWYN
    {"second generation (Norwick)", LATER_NORWICK, latertest::kNorwickSerial,
     [] { return std::static_pointer_cast<void>(latertest::StartNorwick()); },
     {{"SERIALNUMBER", latertest::kNorwickSerial}}, Gen2Tables, latertest::kNorwickCalibration, {},
     latertest::kNorwickCalibration, 0},
    {"Kelsing", LATER_KELSING, "204711",
     [] {
       auto m = std::make_shared<hubrix::sim::KelsingInstrument>();
       m->SetSerial("204711");
       m->SetCalibrated(true);
       auto started = Started(m);
       m->Line().SetBaud(0);
       return started;
     },
     {}, nullptr, {{"Place the WHITE Calibration Tile in the Viewport.", IDOK}}, {},
     {{"Place the WHITE Calibration Tile in the Viewport.", IDOK}}, 0},
    {"third generation (Halwin)", LATER_HALWIN, "Halwin004660",
     [] {
       auto m = std::make_shared<hubrix::sim::HalsetInstrument>(hubrix::sim::HalsetInstrument::Model::kHalwin);
       auto started = Started(m);
       m->Line().SetBaud(0);
       return started;
     },
     {}, nullptr, {{"placed in calibration mode", IDOK}}, {}, {{"placed in calibration mode", IDOK}}, 116},
#else
    {"6.8 (Kelwyn)", LATER_KELWYN, latertest::kKelwynSerial,
     [] { return std::static_pointer_cast<void>(latertest::StartKelwyn()); }, {}, nullptr,
     latertest::kKelwynCalibration, latertest::kKelwynEmulatedConnect, latertest::kKelwynCalibration, 0},
#endif
};

class ExpiryRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time-outs as written and more: a 50 ms wake-up keeps its answer on a
    // loaded machine.  Nothing here waits a time-out out.
    plat::SetTimeScale(2.0);
    ui->SetPatience(20000);
  }
  void TearDown() override { plat::SetTimeScale(0); }

  void Answer(const Answers& answers) {
    for (const auto& [text, button] : answers) ui->AnswerMessageBox(text, button);
  }
  // Waits for the answers given and reports the prompts nobody expected.
  void ExpectScriptDone() {
    EXPECT_TRUE(ui->WaitIdle());
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    unexpected.clear();
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
};

std::vector<Setting> With(std::vector<Setting> main, Setting extra) {
  main.insert(main.begin(), std::move(extra));
  return main;
}

// The names of the files beside the library.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Setting> Real(const Family& f) { return With(With(f.main, {"EMULATION_MODE", "0"}), {"PORT", "COM3"}); }

// Real calibration, the measurement limit reached; then an emulation of
// the same instrument connects, calibrates and measures; then the real
// instrument again: still expired, its record as the real steps left it.
TEST_F(ExpiryRecord, EmulationNeverTouchesARealInstrumentsRecord) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    auto model = f.model();
    std::string file, modelIni;
    {
      LoadedDriver d(f.built, Real(f));
      ASSERT_TRUE(d.Loaded());
      modelIni = d.IniPath();
      file = (std::filesystem::path(modelIni).parent_path() / (std::string(f.serial) + ".INI")).string();
      if (f.prepare != nullptr) f.prepare(d, f.serial);
      prof::WriteString("CALIBRATION", "bMEASUREMENTS", "1", file);
      prof::WriteString("CALIBRATION", "MEASUREMENTS", "1", file);
      ASSERT_EQ(d.Call("InitializeDriver"), 0);
      EXPECT_EQ(d.Text("GetSerialNumber"), f.serial);
      Answer(f.realCalibration);
      ASSERT_EQ(d.Call("PerformCalibration"), 0);
      double data[40] = {};
      EXPECT_EQ(d.Measure(data), 0);
      ui->AnswerMessageBox(kExpired, IDOK);
      EXPECT_EQ(d.Measure(data), 123);
      ExpectScriptDone();
    }
    const std::string record = Slurp(file);
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const std::vector<std::string> files = Files(folder);
    ASSERT_NE(record.find("MEASUREMENT_COUNT=1"), std::string::npos) << record;
    const std::string modelCalibration = prof::GetString("CALIBRATION", "CALIBRATION_DATE", "<none>", modelIni);

    {
      LoadedDriver d(f.built, With(f.main, {"EMULATION_MODE", "1"}));
      ASSERT_TRUE(d.Loaded());
      Answer(f.emulatedConnect);
      EXPECT_EQ(d.Call("InitializeDriver"), 0);
      Answer(f.emulatedCalibration);
      EXPECT_EQ(d.Call("PerformCalibration"), 0);
      double data[40] = {};
      // One measurement: the emulation counts against its own limit too.
      EXPECT_EQ(d.Measure(data), f.emulatedMeasurement);
      ExpectScriptDone();
      EXPECT_EQ(Slurp(file), record);
    }
    EXPECT_EQ(Slurp(file), record);  // also after the unload
    EXPECT_EQ(Files(folder), files);  // nor a file made for the emulated instrument
    EXPECT_EQ(prof::GetString("CALIBRATION", "CALIBRATION_DATE", "<none>", modelIni), modelCalibration);

    {
      LoadedDriver d(f.built, Real(f));
      ASSERT_TRUE(d.Loaded());
      ASSERT_EQ(d.Call("InitializeDriver"), 0);
      ui->AnswerMessageBox(kExpired, IDOK);
      double data[40] = {};
      EXPECT_EQ(d.Measure(data), 123);
      ExpectScriptDone();
    }
    EXPECT_EQ(prof::GetString("CALIBRATION", "MEASUREMENT_COUNT", "", file), "1");
  }
}

#ifndef LATER_KELWYN
// A calibration the connection runs (the instrument not calibrated, its
// record expired) counts for that instrument's record: the first
// measurement succeeds, and the record holds the new date.
TEST_F(ExpiryRecord, ACalibrationWhileConnectingCountsForTheInstrument) {
  struct Case {
    const char* name;
    const char* built;
    const char* serial;
    std::function<std::shared_ptr<void>()> model;
    std::vector<Setting> main;
    void (*prepare)(const LoadedDriver& d, const std::string& serial);
    Answers connect;
  };
  const Case cases[] = {
      {"second generation without the instrument's tile table", LATER_NORWICK, latertest::kNorwickSerial,
       [] { return std::static_pointer_cast<void>(latertest::StartNorwick()); },
       {{"SERIALNUMBER", latertest::kNorwickSerial}},
       [](const LoadedDriver& d, const std::string& serial) { gen2test::WriteFactoryTables(d, serial); },
       {{"internal white tile data", IDYES}, {"BLACK Calibration Tile", IDOK}, {"WHITE Calibration Tile", IDOK}}},
      {"Kelsing not calibrated", LATER_KELSING, "204711",
       [] {
         auto m = std::make_shared<hubrix::sim::KelsingInstrument>();
         m->SetSerial("204711");
         auto started = Started(m);
         m->Line().SetBaud(0);
         return started;
       },
       {}, nullptr,
       {{"not calibrated for the reflectance mode", IDYES},
        {"Place the WHITE Calibration Tile in the Viewport.", IDOK}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.model();
    LoadedDriver d(c.built, With(With(c.main, {"EMULATION_MODE", "0"}), {"PORT", "COM3"}));
    ASSERT_TRUE(d.Loaded());
    const std::string file =
        (std::filesystem::path(d.IniPath()).parent_path() / (std::string(c.serial) + ".INI")).string();
    if (c.prepare != nullptr) c.prepare(d, c.serial);
    const std::time_t now = plat::Now();
    prof::WriteString("CALIBRATION", "bTIME", "1", file);
    prof::WriteString("CALIBRATION", "CALIBRATION_DATE", plat::FormatTime(now - 10 * 3600), file);
    prof::WriteString("CALIBRATION", "EXPIRATION", plat::FormatTime(now - 6 * 3600), file);
    Answer(c.connect);
    ASSERT_EQ(d.Call("InitializeDriver"), 0);
    double data[40] = {};
    EXPECT_EQ(d.Measure(data), 0);
    ExpectScriptDone();
    std::time_t date = 0;
    ASSERT_TRUE(plat::ParseTime(prof::GetString("CALIBRATION", "CALIBRATION_DATE", "", file), date));
    EXPECT_GE(date, now - 60);
  }
}

#endif

}  // namespace
