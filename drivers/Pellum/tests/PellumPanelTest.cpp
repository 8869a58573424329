// The Pellum control panel and serial-number entry, with the built library
// loaded as an application loads it, over a pseudo-terminal against the
// simulated instrument and with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "PellumIds.h"
#include "PellumModel.h"
#include "ProfilerSetup.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"
#include "res/CorePanelIds.h"
#include "res/CoreResourceIds.h"

using hubrix::sim::PellumModel;
using hubrix::test::LoadedDriver;
using Lines = std::vector<std::string>;

namespace {

constexpr const char kPort[] = "COM6";

// The white-tile value the model reports, as the driver stores it.
std::string Stored(double value) {
  char text[32];
  plat::FormatDecimal(text, sizeof text, "%.3f", value);
  return text;
}
// As it goes to the instrument.
std::string Sent(double value) {
  char text[32];
  plat::FormatDecimal(text, sizeof text, "%.2f", value);
  return text;
}
// The model's tile value as the instrument writes it (two decimals).
double Tile(int nm) { return plat::ReadDecimal(Sent(PellumModel::TileValue(nm))).value_or(0.0); }

class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.05);
    ASSERT_TRUE(model_.Create(kPort));
    model_.Peer().SetBaud(0);
    model_.SetCalibrated(true);
    ui_->SetPatience(20000);
  }
  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    plat::SetTimeScale(0);
  }

  std::unique_ptr<LoadedDriver> Connected() {
    auto d = std::make_unique<LoadedDriver>(
        PELLUM_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    return d;
  }
  // Runs the ControlPanel export on its own thread, as an application would.
  void Open(const LoadedDriver& d) {
    runner_ = std::thread([this, &d] { result_ = d.Call("ControlPanel"); });
    ASSERT_TRUE(ui_->WaitForDialog(IDD_STATUS_PAGE)) << ui_->LogText();
  }
  int Closed() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // A control's text on the sheet's active page.
  static std::string Field(int id) {
    for (const auto& top : plat::ui::TopLevelWindows()) {
      if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
      auto* page = static_cast<plat::ui::PropertySheet*>(top.window)->GetActivePage();
      if (page != nullptr) return page->GetDlgItemText(id);
    }
    return "(no sheet)";
  }
  // A cell of the white-tile grid on the sheet's active page.
  static std::string Cell(int row) {
    for (const auto& top : plat::ui::TopLevelWindows()) {
      if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
      auto* page = static_cast<plat::ui::PropertySheet*>(top.window)->GetActivePage();
      auto* grid = page != nullptr ? dynamic_cast<plat::ui::Grid*>(page->GetDlgItem(IDC_WHITE_GRID)) : nullptr;
      if (grid != nullptr) return grid->GetCellText(1, row);
    }
    return "(no grid)";
  }
  static bool FieldBecomes(int id, const std::string& text) {
    return hubrix::test::WaitFor([&] { return Field(id) == text; }, 10000);
  }
  // The lines the instrument received from the first `first` on.
  Lines From(const std::string& first) const {
    const Lines all = model_.Lines();
    auto at = std::find(all.begin(), all.end(), first);
    return Lines(at, all.end());
  }

  PellumModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};

 private:
  std::thread runner_;
  std::atomic<int> result_{-100};
};

TEST_F(Panel, StatusPageAsksTheInstrumentAtEveryRefresh) {
  auto d = Connected();
  const int queries = model_.Count("STATUS");
  Open(*d);
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_SYSTEM, "Communications Established"));
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_CALIBRATION, "Calibrated"));
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_MODE, "Reflectance"));
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_SPECULAR, "Included"));
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_UV, "Excluded"));
  EXPECT_TRUE(FieldBecomes(IDC_PELLUM_LENS, "Large"));
  EXPECT_TRUE(FieldBecomes(IDC_PELLUM_APERTURE, "Large"));
  // The page fills its fields one by one on its own thread: each is
  // awaited.  The refresh timer asks again; a changed instrument shows.
  model_.SetSmallArea(true);
  model_.SetCalibrated(false);
  EXPECT_TRUE(FieldBecomes(IDC_PELLUM_LENS, "Small"));
  EXPECT_TRUE(FieldBecomes(IDC_PELLUM_APERTURE, "Small"));
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_CALIBRATION, "Uncalibrated"));
  EXPECT_GE(model_.Count("STATUS"), queries + 3);
  // A silent instrument: the failure shows, the fields keep their texts.
  model_.Peer().SetSilent(true);
  EXPECT_TRUE(FieldBecomes(IDC_STATUS_SYSTEM, "Communications Failure"));
  EXPECT_TRUE(FieldBecomes(IDC_PELLUM_LENS, "Small"));
  ui_->Cancel(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

TEST_F(Panel, InstrumentStatusExportIsTheLastQueryWithoutTraffic) {
  auto d = Connected();
  const std::size_t before = model_.Lines().size();
  EXPECT_EQ(d->Text("GetInstrumentStatus"), "CRIOLL");
  EXPECT_EQ(d->Text("GetCurrentStatus"), "CRIOLL");
  EXPECT_EQ(model_.Lines().size(), before);
}

// In emulation the calibration page shows the emulated instrument's white
// tile, within the range the page takes: its OK is taken, and nothing of
// the emulation is stored as the real instrument's tile data.
TEST_F(Panel, EmulatedCalibrationPageTakesItsOk) {
  LoadedDriver d(PELLUM_MODULE, {{"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d.IniSection("WhiteTileData"), "");
  Open(d);
  ui_->SelectPage(IDD_STATUS_PAGE, 1);
  ASSERT_TRUE(ui_->WaitForDialog(IDD_CALIBRATION_PAGE));
  EXPECT_TRUE(hubrix::test::WaitFor([] { return Cell(31) == "87.81"; }, 10000)) << Cell(31);
  EXPECT_EQ(Cell(1), "76.31");
  EXPECT_EQ(Cell(2), "78.44");
  ui_->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_FALSE(ui_->LogContains("An invalid White Tile value"));
  EXPECT_EQ(d.IniSection("WhiteTileData"), "");
}

// The grid of the calibration page: what an edit and OK store and send.
TEST_F(Panel, WhiteTileGrid) {
  struct Case {
    const char* name;
    int row;                  // 1: 400 nm
    std::string typed;
    const char* refusal;      // message at the edit (null: none)
    bool refusedAtOk;         // OK says the values are invalid, nothing stored
    const char* stored420;    // SCE_420 afterwards (null: as the instrument's)
    bool sent;                // TD=EX, TD=IN and the reset went out
  };
  const Case cases[] = {
      {"the value already held", 1, Sent(PellumModel::TileValue(400)), nullptr, false, nullptr, false},
      {"a new value", 3, "50.5", nullptr, false, "50.500", true},
      {"above the range", 3, "100.01", "You must enter a value between 0.0 and 100.0", true, nullptr, false},
      {"below the range", 3, "-0.5", "You must enter a value between 0.0 and 100.0", true, nullptr, false},
      {"no number", 3, "abc", nullptr, false, nullptr, false},
  };
  auto d = Connected();
  const std::string instrument420 = Stored(Tile(420));
  ASSERT_EQ(d->Ini("WhiteTileData", "SCE_420"), instrument420);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d->SetIni("WhiteTileData", "SCE_400", "11.000");  // shows whether OK stored the values
    const std::size_t before = model_.Lines().size();
    Open(*d);
    ui_->SelectPage(IDD_STATUS_PAGE, 1);
    ASSERT_TRUE(ui_->WaitForDialog(IDD_CALIBRATION_PAGE));
    ui_->SetCell(IDD_CALIBRATION_PAGE, IDC_WHITE_GRID, 1, c.row, c.typed);
    if (c.refusal != nullptr) ui_->AnswerMessageBox(c.refusal, IDOK);
    if (c.refusedAtOk) ui_->AnswerMessageBox("An invalid White Tile value was entered", IDOK);
    ui_->Ok(IDD_CALIBRATION_PAGE);
    // A refused OK keeps the sheet open: it ends only when the operator
    // cancels it, and then not as accepted.
    if (c.refusedAtOk) ui_->Cancel(IDD_CALIBRATION_PAGE);
    EXPECT_EQ(Closed(), c.refusedAtOk ? IDCANCEL : IDOK);
    ASSERT_TRUE(ui_->WaitIdle());
    if (c.typed == "abc") {
      EXPECT_TRUE(ui_->LogContains("refused"));
    }
    EXPECT_EQ(d->Ini("WhiteTileData", "SCE_400"), c.refusedAtOk ? "11.000" : Stored(Tile(400)));
    EXPECT_EQ(d->Ini("WhiteTileData", "SCE_420"), c.stored420 != nullptr ? c.stored420 : instrument420);
    const Lines all = model_.Lines();
    const Lines since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const bool sent = std::find(since.begin(), since.end(), "TD=EX") != since.end();
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(std::find(since.begin(), since.end(), "TD=IN") != since.end(), c.sent);
    if (c.sent) {
      // Each download: the command, then the 31 values from 400 nm with two
      // decimals, the edited one among them; then the reset.
      for (const char* command : {"TD=EX", "TD=IN"}) {
        const Lines lines = From(command);
        ASSERT_GE(lines.size(), 32u);
        for (int r = 0; r < 31; ++r) {
          const int nm = 400 + 10 * r;
          EXPECT_EQ(lines[static_cast<std::size_t>(r) + 1], nm == 420 ? "50.50" : Sent(Tile(nm))) << command << nm;
        }
      }
      const Lines after = From("TD=IN");
      EXPECT_EQ(after[32], "\x12");
      // The instrument acknowledges none of them and took every one.
      EXPECT_EQ(model_.Downloaded().size(), 31u);
      d->SetIni("WhiteTileData", "SCE_420", instrument420);
    }
  }
}

// The line goes down while OK sends the edited values: they stay in the
// INI, the sheet closes, and the operator hears that the instrument could
// not be reached.
TEST_F(Panel, DownloadThatCannotReachTheInstrumentIsSaid) {
  auto d = Connected();
  Open(*d);
  ui_->SelectPage(IDD_STATUS_PAGE, 1);
  ASSERT_TRUE(ui_->WaitForDialog(IDD_CALIBRATION_PAGE));
  model_.HangUpAfter("TD=EX");
  ui_->SetCell(IDD_CALIBRATION_PAGE, IDC_WHITE_GRID, 1, 3, "50.5");
  ui_->AnswerMessageBox("Unable to establish communications", IDOK);
  ui_->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(d->Ini("WhiteTileData", "SCE_420"), "50.500");
  EXPECT_EQ(model_.Count("TD=EX"), 1);
}

// Only OK hands the sheet's profiling choice to the driver; Cancel keeps
// the driver's.
TEST_F(Panel, ProfilingChoiceOnOkOnly) {
  hubrix::sim::ProfileFileContents profile;
  profile.serial = "PLMX0001";
  ASSERT_TRUE(hubrix::sim::InstallProfile(profile, "C:\\profiles\\PLMX0001.pro"));
  auto d = std::make_unique<LoadedDriver>(
      PELLUM_MODULE,
      std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}, {"SERIALNUMBER", "PLMX0001"}});
  ASSERT_TRUE(d->Loaded());
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_EQ(d->Call("EnableCalvento"), RESULT_OK);
  struct Case {
    int button;
    const char* atOpening;  // the profile state when the sheet opens
  } const cases[] = {
      {IDCANCEL, "Calvento is enabled"},
      {IDOK, "Calvento is enabled"},  // Cancel kept the choice
      {IDCANCEL, "Calvento has been turned off by the user."},  // OK took it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Open(*d);
    EXPECT_TRUE(FieldBecomes(IDC_STATUS_PROFILE, c.atOpening));
    ui_->Click(IDD_STATUS_PAGE, IDC_STATUS_CALVENTO);
    if (c.button == IDOK) ui_->Ok(IDD_STATUS_PAGE);
    else ui_->Cancel(IDD_STATUS_PAGE);
    EXPECT_EQ(Closed(), c.button);
    EXPECT_TRUE(ui_->WaitIdle());
  }
}

TEST_F(Panel, WhiteOnlyCalibrates) {
  auto d = Connected();
  const int before = model_.Calibrations();
  Open(*d);
  ui_->SelectPage(IDD_STATUS_PAGE, 1);
  ASSERT_TRUE(ui_->WaitForDialog(IDD_CALIBRATION_PAGE));
  ui_->AnswerMessageBox("Place The WHITE Calibration Tile", IDOK);
  ui_->Click(IDD_CALIBRATION_PAGE, IDC_WHITE_ONLY);
  ui_->Cancel(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
  EXPECT_EQ(model_.Calibrations(), before + 1);
}

// The serial-number entry: asked only where the profile object is installed;
// the prefix goes in front of what the operator typed.
TEST_F(Panel, SerialNumberEntry) {
  auto d = std::make_unique<LoadedDriver>(PELLUM_MODULE);
  ASSERT_TRUE(d->Loaded());
  // Without the profile object: nothing is asked.
  EXPECT_EQ(d->Call("EnterSerialNumber"), 0);
  EXPECT_EQ(d->Text("GetSerialNumber"), "");

  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // each followed by OK; a final Cancel when the last is not valid
    const char* serial;
  };
  const Case cases[] = {
      {"letters and digits", {"AB12"}, "PLMXAB12"},
      {"a hyphen brings the entry back", {"AB-12", "AB12"}, "PLMXAB12"},
      {"empty brings it back", {"", "7"}, "PLMX7"},
      {"cancelled", {"AB-12"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& text : c.typed) {
      ui_->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, text);
      ui_->Ok(IDD_SERIAL_NUMBER);
    }
    const bool cancelled = std::string(c.serial).empty();
    if (cancelled) ui_->Cancel(IDD_SERIAL_NUMBER);
    EXPECT_EQ(d->Call("EnterSerialNumber"), 0);
    ASSERT_TRUE(ui_->WaitIdle());
    // GetSerialNumber asks again while the number is empty: Cancel once more.
    if (cancelled) ui_->Cancel(IDD_SERIAL_NUMBER);
    EXPECT_EQ(d->Text("GetSerialNumber"), c.serial);
    ASSERT_TRUE(ui_->WaitIdle());
  }
}

}  // namespace
