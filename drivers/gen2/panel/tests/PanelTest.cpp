// The second-generation control panel end to end: the sheet run as an
// application's ControlPanel call runs it, a scripted operator, the pages'
// instrument traffic on a pseudo-terminal to the instrument model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "Gen2Model.h"
#include "Gen2Models.h"
#include "PanelTestDispatcher.h"
#include "ProfilerSetup.h"
#include "Protocol.h"
#include "TestHome.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/ControlPanel.h"
#include "panel/GanzGriesserPageIds.h"
#include "panel/Gen2PanelIds.h"
#include "serial/DriverPort.h"
#include "tiles/WhiteTiles.h"

namespace {

using hubrix::sim::Gen2Model;
using paneltest::Operations;
using paneltest::TheDispatcher;

std::string Home() { return hubrix::test::CurrentHome(); }

// Three parties work together here: the sheet runs on runner_, the scripted operator works through
// `ui`, and the instrument model answers on the pseudo-terminal. The test body waits for their
// effects and must not touch the driver's state directly while the sheet is open.
class Panel : public ::testing::Test {
 protected:
  // The order matters: the serial number and the driver folder are in place before the factory
  // table is loaded, and the model creates COM3 before the driver opens it.
  void SetUp() override {
    plat::SetTimeScale(1.0);
    paneltest::ResetDispatcher();
    gen2::ApplyModelDefaults(*gen2::FindModel("Norbury"));
    std::strcpy(stComm.szPort, "COM3");
    std::strcpy(stComm.szSerialNumber, "QV1234");
    gen2::SetDriverFileFolder(Home());
    TheCalibrationExpiration().SetDriverFiles(Home(), "Norbury");
    plat::profile::SetModuleProfileName(&plat::ThisModule(), Home() + "/Norbury.INI");
    ASSERT_EQ(gen2::LoadFactoryWhiteTable("QV1234"), 0);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ASSERT_EQ(gen2::OpenInstrumentPort(), 0);
    // The connection step is not run here, so the flag is set by hand. Without it Refresh would
    // skip the status read and return 111.
    stComm.bCommunications = 1;
    ui->SetPatience(20000);  // the sheets stay open while the tests watch them
  }
  void TearDown() override {
    // The panel's thread must end before the port it uses is closed. Joining here also covers a
    // test that stopped at a failed assertion, since destroying a joinable std::thread ends the
    // program.
    if (runner_.joinable()) runner_.join();
    DriverCommPort().Close();
    gen2::SetDriverFileFolder("");
    plat::SetTimeScale(0);
  }

  // Opens the panel on its own thread and waits for its status page.
  void Open() {
    // RunControlPanel returns only when the sheet closes, so it gets its own thread and leaves its
    // result in result_.
    runner_ = std::thread([this] { result_ = gen2::RunControlPanel(); });
    ASSERT_TRUE(ui->WaitForDialog(IDD_GEN2_STATUS)) << ui->LogText();
  }
  // Waits for the sheet to end and gives its result. After the join the panel's thread is gone, so
  // the tests may read stComm directly again.
  int Closed() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // The open sheet's active page (the test thread only reads its controls).
  static plat::ui::PropertyPage* ActivePage() {
    // Looks through the top-level windows for the first one that is a sheet; without one the
    // result is null, which the tests assert against.
    for (const auto& top : plat::ui::TopLevelWindows())
      if (top.kind == plat::ui::WindowKind::Sheet)
        if (auto* sheet = dynamic_cast<plat::ui::PropertySheet*>(plat::ui::Window::FromHandle(top.handle)))
          return sheet->GetActivePage();
    return nullptr;
  }
  // Waits until the scripted operator has done everything queued.
  void Idle() { EXPECT_TRUE(ui->WaitIdle(10000)) << ui->LogText(); }
  // The driver's state while the panel is open belongs to the panel's
  // thread (its handlers and its refresh timer): the test reaches it there.
  static void OnPanel(const std::function<void()>& call) {
    EXPECT_TRUE(hubrix::test::OnThreadOfDialog(IDD_GEN2_STATUS, call));
  }
  // Taking a reference puts the read itself on the panel's thread. By value, it would be read on
  // the test's thread before OnPanel is called. -1 remains if the call never ran.
  static int PanelValue(const int& value) {
    int out = -1;
    OnPanel([&] { out = value; });
    return out;
  }
  // Polls the condition on the panel's thread until it is true or the wait runs out. `holds`
  // starts false on each try, so a dialog that cannot be reached counts as not yet.
  static bool PanelHolds(const std::function<bool()>& condition) {
    return hubrix::test::WaitFor([&] {
      bool holds = false;
      hubrix::test::OnThreadOfDialog(IDD_GEN2_STATUS, [&] { holds = condition(); });
      return holds;
    });
  }
  // The instrument commands since `from`.
  std::vector<std::string> SentSince(std::size_t from) {
    const auto all = model.CommandsSent();
    // The clamp gives an empty list when `from` lies beyond the commands sent, instead of an
    // invalid iterator.
    return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
  }
  // Waits until the instrument has received `command` (since `from`).
  bool Received(const std::string& command, std::size_t from = 0) {
    // `from` leaves out earlier commands, so that a test can tell a command sent now from the same
    // one sent before.
    return model.WaitCommands([&](const std::vector<std::string>& all) {
      return std::find(all.begin() + std::min(from, all.size()), all.end(), command) != all.end();
    });
  }
  static bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  static bool ContainsOp(int op) {
    const auto ops = Operations();
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  }
  static std::string Ini(const std::string& file, const char* section, const char* key) {
    // The default text distinguishes a key that was never written from one with an empty value.
    return plat::profile::GetString(section, key, "<missing>", Home() + "/" + file);
  }

  // Collects what the scripted session reports as unexpected. The tests end by requiring it to be
  // empty, so a surprise fails the test with its first message.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  Gen2Model model;

 private:
  std::thread runner_;
  // Atomic because the runner thread writes it. -100 shows that no panel has returned yet.
  std::atomic<int> result_{-100};
};

TEST_F(Panel, ASecondPanelIsRefusedWhileOneIsOpen) {
  Open();
  // This call runs on the test's own thread and has to return at once; the first sheet is still
  // open and is cancelled only afterwards.
  EXPECT_EQ(gen2::RunControlPanel(), -1);
  EXPECT_TRUE(ui->LogContains("Norbury Properties")) << ui->LogText();
  ui->Cancel(IDD_GEN2_STATUS);
  EXPECT_EQ(Closed(), IDCANCEL);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, StatusPageShowsTheRecordAndFollowsIt) {
  plat::SetTimeScale(0.01);  // the 5000 ms refresh: 50 ms
  Open();
  plat::ui::PropertyPage* page = ActivePage();
  ASSERT_NE(page, nullptr);
  auto field = [&](int id) { return page->GetDlgItemText(id); };
  // Polls, because a change in the model reaches the box only with the next timer refresh.
  auto becomes = [&](int id, const std::string& text) {
    return hubrix::test::WaitFor([&] { return field(id) == text; });
  };
  // Refresh fills the boxes of the record before the system box, so once this one reads right the
  // record's boxes can be compared without waiting.
  EXPECT_TRUE(becomes(IDC_ST_SYSTEM, "Communications Established"));
  const std::pair<int, const char*> opening[] = {
      {IDC_ST_CALIBRATION, "Calibrated"}, {IDC_ST_MODE, "Reflectance"},    {IDC_ST_SPECULAR, "Included"},
      {IDC_ST_APERTURE, "Large"},         {IDC_ST_VIEWER, "Not in use"},   {IDC_ST_GEOMETRY, "d/8"},
      {IDC_ST_UV, "UV Included"},         {IDC_ST_FIRMWARE, "6.01"},       {IDC_ST_MODEL, "Norbury"},
      {IDC_ST_SERIAL, "QV1234"},
  };
  for (const auto& [id, text] : opening) EXPECT_EQ(field(id), text) << id;

  // `chars` is written into the model's status record from `index` on, and `box` must then show
  // `text`. The changes add up, as the record is not reset between cases.
  struct Case {
    std::size_t index;
    const char* chars;
    int box;
    const char* text;
  };
  const Case cases[] = {
      {0, "E", IDC_ST_SPECULAR, "Excluded"},       {0, "?", IDC_ST_SPECULAR, "Error"},
      {1, "X", IDC_ST_APERTURE, "Extra Large"},    {1, "Q", IDC_ST_APERTURE, "Unknown"},
      {2, "T", IDC_ST_MODE, "Transmission"},       {2, "B", IDC_ST_CALIBRATION, "Uncalibrated"},
      {3, "003", IDC_ST_UV, "460 nm cutoff"},      {3, "009", IDC_ST_UV, "Error"},
      {7, "3", IDC_ST_GEOMETRY, "0/45"},           {7, "x", IDC_ST_GEOMETRY, "d/8"},
      {10, "4", IDC_ST_VIEWER, "Sensor Error"},    {10, "9", IDC_ST_VIEWER, "Error"},
      {15, "x", IDC_ST_MODEL, "Norwick"},          {15, "q", IDC_ST_MODEL, "Unknown"},
  };
  for (const Case& c : cases) {
    // One character at a time: "003" at index 3 sets characters 3, 4 and 5.
    for (std::size_t i = 0; c.chars[i] != '\0'; ++i) model.SetStatusChar(c.index + i, c.chars[i]);
    EXPECT_TRUE(becomes(c.box, c.text)) << c.index << " " << c.chars << ": " << field(c.box);
  }
  OnPanel([] { stComm.bEmulationMode = 1; });
  EXPECT_TRUE(becomes(IDC_ST_SYSTEM, "Emulating Instrument"));
  // Both flags change in one call on the panel's thread, so no refresh can fall between them.
  // Refresh then skips the read, and its 111 shows as a communications failure.
  OnPanel([] {
    stComm.bEmulationMode = 0;
    stComm.bCommunications = 0;
  });
  EXPECT_TRUE(becomes(IDC_ST_SYSTEM, "Communications Failure"));
  EXPECT_EQ(field(IDC_ST_PROFILE), "Calvento is not installed on this computer.");
  ui->Ok(IDD_GEN2_STATUS);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, ProfilingSwitchReachesTheDriverOnlyWithOk) {
  // The status page needs an installed profiler and a profile file for this serial number;
  // otherwise the profiling box is disabled and could not be clicked.
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  const std::string file = "C:\\Calvento\\Profiles\\QV1234.ini";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, hubrix::sim::ProfileFileContents{}));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("QV1234", file));
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    // Each round starts with the driver's switch on, whatever the round before left.
    stComm.bCalventoEnabled = 1;
    Open();
    plat::ui::PropertyPage* page = ActivePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetDlgItemText(IDC_ST_PROFILE), "Calvento is enabled");
    ui->Click(IDD_GEN2_STATUS, IDC_ST_CALVENTO);
    Idle();
    EXPECT_TRUE(hubrix::test::WaitFor(
        [&] { return page->GetDlgItemText(IDC_ST_PROFILE) == "Calvento has been turned off by the user."; }));
    // The page already shows profiling turned off while the driver's switch is still 1: the click
    // changed only the sheet's copy.
    EXPECT_EQ(PanelValue(stComm.bCalventoEnabled), 1);
    if (ok) ui->Ok(IDD_GEN2_STATUS);
    else ui->Cancel(IDD_GEN2_STATUS);
    EXPECT_EQ(Closed(), ok ? IDOK : IDCANCEL);
    EXPECT_EQ(stComm.bCalventoEnabled, ok ? 0 : 1);
  }
  hubrix::sim::UnregisterSubstituteProfiler();
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, RadiosActAtOnceAndCancelPutsEverythingBack) {
  // The instrument as the driver left it: extra ultra small lens ("AA"),
  // specular included, UV included.
  model.SetStatusChar(1, 'A');
  // Size code 4 goes with the letter 'A' set above, so the driver's state and the instrument agree
  // before the page notes its opening values.
  stComm.nApertureSize = 4;
  stComm.nSpecularComponent = 0;
  stComm.nUVPosition = 0;
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  ui->Click(IDD_GEN2_SETTINGS, IDC_AP_LAV);
  ui->Click(IDD_GEN2_SETTINGS, IDC_SPEC_EXCLUDED);
  ui->Click(IDD_GEN2_SETTINGS, IDC_UV_400);
  Idle();
  // Waits for the last of the three clicks to reach the driver's state; the aperture and specular
  // values belong to earlier clicks and can then be read once.
  EXPECT_TRUE(PanelHolds([] { return stComm.nUVPosition == 1; }));
  EXPECT_EQ(PanelValue(stComm.nApertureSize), 0);  // the size code of Large
  EXPECT_EQ(PanelValue(stComm.nSpecularComponent), 1);
  // Marks the point before Cancel, so that the checks on `sent` cover only what Cancel itself
  // caused.
  const std::size_t before = model.CommandsSent().size();
  ui->Cancel(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDCANCEL);
  const auto all = model.CommandsSent();
  const auto sent = SentSince(before);
  EXPECT_TRUE(Contains(all, "AN") && Contains(all, "GE") && Contains(all, "F001"));
  // Cancel reads the status first, then sends back the specular component, the aperture and the UV
  // filter.
  EXPECT_TRUE(Contains(sent, "S"));
  EXPECT_TRUE(Contains(sent, "GI"));
  EXPECT_TRUE(Contains(sent, "AA"));
  EXPECT_TRUE(Contains(sent, "F000"));
  // The dispatcher's side of the same restore: 89 is the status read, 124 the aperture of size
  // code 4, 49 specular included and 67 UV position 0.
  EXPECT_TRUE(ContainsOp(89) && ContainsOp(124) && ContainsOp(49) && ContainsOp(67));
  EXPECT_EQ(stComm.nApertureSize, 4);
  EXPECT_EQ(stComm.nSpecularComponent, 0);
  EXPECT_EQ(stComm.nUVPosition, 0);
  // The instrument itself is back as well: 'I' for specular included, 'A' for the lens, and "000"
  // for UV Included.
  EXPECT_EQ(model.StatusRecord().substr(0, 6), "IAR000");
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, OkStoresTheFlashCountsAndClearsTheCalibration) {
  // Set beforehand so that the 0 at the end proves OK cleared it.
  stComm.bCalibrated = 1;
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  ui->SetText(IDD_GEN2_SETTINGS, IDC_FLASH_WHITE, "");  // becomes "1"
  // Changes the aperture from its opening value, which is what makes OnOK clear bCalibrated.
  ui->Click(IDD_GEN2_SETTINGS, IDC_AP_SAV);
  ui->Ok(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(ContainsOp(106));
  {
    std::lock_guard<std::mutex> lock(TheDispatcher().lock);
    // The emptied white count went out as 1; the other two are the counts read when the page
    // opened, sent back unchanged.
    EXPECT_EQ(TheDispatcher().written, "315");  // measurement, white, black
  }
  EXPECT_TRUE(Contains(model.CommandsSent(), "AS"));
  EXPECT_EQ(stComm.nApertureSize, 2);
  EXPECT_EQ(stComm.bCalibrated, 0);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, UVCalibratorPositions) {
  // Highest position 500 ("s", 501 positions); the filter at calibrator position 7.
  const char caps[] = "AA501AYYYYN000BF3601040000L364071YNYY000";
  model.SetCapabilities(caps);
  // OnInitDialog starts from this shared record, so it must match what the model will answer.
  std::memcpy(HeadRecord, caps, kHeadRecordLength);  // as the connection read it
  for (std::size_t i = 0; i < 3; ++i) model.SetStatusChar(3 + i, "007"[i]);
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  // The answer is queued before the text that raises the message. 600 lies above the limit of 500,
  // so the page reports the range and sends nothing.
  ui->AnswerMessageBox("An invalid value has been entered. The valid range is 004..500", IDOK);
  ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, "600");
  // Within 4 to 500, so it is sent without a question, padded to three digits as F012.
  ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, "12");
  ui->AnswerMessageBox("The UV Calibrator position you have entererd is 460nm Cutoff.", IDYES);
  // Position 3 is a filter and not a calibrator position, so it is sent only after the question is
  // answered with Yes.
  ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, "3");
  Idle();
  EXPECT_TRUE(Received("F003"));
  EXPECT_TRUE(Received("F012"));
  EXPECT_FALSE(Contains(model.CommandsSent(), "F600"));
  // The calibrator radio: a position below 4 counts from 4.
  EXPECT_TRUE(PanelHolds([] { return stComm.nUVPosition == 3; }));
  const std::size_t before = model.CommandsSent().size();
  ui->Click(IDD_GEN2_SETTINGS, IDC_UV_CALIBRATOR);
  Idle();
  // The edit shows "003" after the filter change, so the radio sends 3 + 4 = 7.
  EXPECT_TRUE(Received("F007", before));
  ui->Ok(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, GridEditIsSavedWithOk) {
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 2);
  // Row 1 holds the SCI values and row 2 the SCE values. Columns count from 1 at 360 nm in steps
  // of 10, so column 5 is 400 nm.
  ui->SetCell(IDD_GEN2_CALIBRATION, IDC_CAL_GRID, 1, 5, "95.5");
  ui->SetCell(IDD_GEN2_CALIBRATION, IDC_CAL_GRID, 2, 1, "88");
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_WHITE);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_BLACK);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_BOTH);
  ui->Ok(IDD_GEN2_CALIBRATION);
  EXPECT_EQ(Closed(), IDOK);
  // The value typed as "95.5" is stored with three decimals.
  EXPECT_EQ(Ini("QV1234.INI", "FACTORY_WhiteTileData", "SCI_400"), "95.500");
  EXPECT_EQ(Ini("QV1234.INI", "FACTORY_WhiteTileData", "SCE_360"), "88.000");
  // The driver's table is read again after OK.
  EXPECT_EQ(gen2::TheFactoryWhiteTileData().sci[4], 95.5);
  {
    std::lock_guard<std::mutex> lock(TheDispatcher().lock);
    EXPECT_EQ(TheDispatcher().calibrations.size(), 2u);
  }
  EXPECT_TRUE(ContainsOp(6));
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, ExpiryLimitsAreChecked) {
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 2);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_TIME);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_MEASUREMENTS);
  struct Case {
    const char *hours, *minutes, *count;
  };
  // One entry breaks the rules each time: no time at all, a count of 0, and a count just above the
  // limit of 10000.
  const Case refused[] = {{"0", "0", "250"}, {"1", "0", "0"}, {"1", "0", "10001"}};
  for (const Case& c : refused) {
    ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_HOURS, c.hours);
    ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_MINUTES, c.minutes);
    ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_COUNT, c.count);
    ui->AnswerMessageBox("Please enter an integer between 1 and 10000.", IDOK);
    // OK is refused and the sheet stays open, so the next round can edit the same page.
    ui->Ok(IDD_GEN2_CALIBRATION);
    Idle();
  }
  // Zero hours are accepted as long as the minutes are not zero too, and 10000 is the highest
  // count allowed.
  ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_HOURS, "0");
  ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_MINUTES, "30");
  ui->SetText(IDD_GEN2_CALIBRATION, IDC_CAL_COUNT, "10000");
  ui->Ok(IDD_GEN2_CALIBRATION);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_EQ(Ini("QV1234.INI", "CALIBRATION", "MINUTES"), "30");
  EXPECT_EQ(Ini("QV1234.INI", "CALIBRATION", "MEASUREMENTS"), "10000");
  EXPECT_EQ(Ini("QV1234.INI", "CALIBRATION", "bTIME"), "1");
  // The driver's expiry object takes them once the sheet closed with OK.
  int hours = -1, minutes = -1, measurements = -1;
  // Asks the driver's object and not the file, to show that the new limits are in force without a
  // restart.
  TheCalibrationExpiration().GetLimits(hours, minutes, measurements);
  EXPECT_EQ(minutes, 30);
  EXPECT_EQ(measurements, 10000);
  EXPECT_EQ(TheCalibrationExpiration().GetTimeLimitEnabled(), 1);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, HaveDiskOnTheCalibrationPage) {
  const std::string folder = Home() + "/disk";
  std::filesystem::create_directories(folder);
  // A heading line, then the values from 360 nm on. The SCE file is still missing, so the first
  // attempt ends with the message that names it.
  std::ofstream(folder + "/WhiteSI.DAT") << "h\n91.25 92\n";
  Open();
  ui->SelectPage(IDD_GEN2_STATUS, 2);
  ui->AnswerFolder(folder);
  ui->AnswerMessageBox("The file(s) WhiteSE.DAT cannot be found in the specified directory.", IDOK);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_HAVE_DISK);
  Idle();
  // Only one value this time: it goes to 360 nm, and the wavelengths after it have none.
  std::ofstream(folder + "/WhiteSE.DAT") << "h\n81\n";
  ui->AnswerFolder(folder);
  ui->Click(IDD_GEN2_CALIBRATION, IDC_CAL_HAVE_DISK);
  ui->Ok(IDD_GEN2_CALIBRATION);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_EQ(Ini("QV1234.INI", "FACTORY_WhiteTileData", "SCI_360"), "91.250");
  EXPECT_EQ(Ini("QV1234.INI", "FACTORY_WhiteTileData", "SCE_360"), "81.000");
  // A wavelength for which the file gave no value is stored as -1.
  EXPECT_EQ(Ini("QV1234.INI", "FACTORY_WhiteTileData", "SCE_370"), "-1.000");
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(Panel, GanzGriesserKeys) {
  // The page keeps its parameters in the file only while nGeometry is 1; the second round shows
  // that OK then leaves the file alone.
  for (int geometry : {1, 0}) {
    SCOPED_TRACE(geometry);
    stComm.nGeometry = geometry;
    // Written again for each round, because the first one stores it back as "12.5000".
    plat::profile::WriteString("MAIN", "PHI", "12.5", Home() + "/Norbury.INI");
    Open();
    ui->SelectPage(IDD_GEN2_STATUS, 3);
    ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_D, "0,25");  // not a number: the page stays
    ui->AnswerMessageBox("Please enter a number.", IDOK);
    // The text is checked when the page is saved, so the message comes with OK and not with the
    // typing. The sheet stays open for the corrected value.
    ui->Ok(IDD_GANZ_GRIESSER);
    ui->SetText(IDD_GANZ_GRIESSER, IDC_GG_D, "0.25");
    ui->Ok(IDD_GANZ_GRIESSER);
    EXPECT_EQ(Closed(), IDOK);
    if (geometry == 1) {
      EXPECT_TRUE(ui->LogContains("12.5000")) << ui->LogText();
      EXPECT_EQ(Ini("Norbury.INI", "MAIN", "PHI"), "12.5000");
      EXPECT_EQ(Ini("Norbury.INI", "MAIN", "D"), "0.2500");
      // The test never types this one: OK stores the untouched parameters along with the edited
      // ones.
      EXPECT_EQ(Ini("Norbury.INI", "MAIN", "k"), "68.2610");
    } else {
      // Still in the form the test wrote it; saving would have given it four decimals.
      EXPECT_EQ(Ini("Norbury.INI", "MAIN", "PHI"), "12.5");
      plat::profile::DeleteKey("MAIN", "D", Home() + "/Norbury.INI");
    }
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

}  // namespace
