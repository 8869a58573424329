// The control panel of a built second-generation library, run as an
// application runs its ControlPanel export, against the instrument model
// over a pseudo-terminal with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include "CalibrationTables.h"
#include "Gen2Model.h"
#include "LoadedDriver.h"
#include "TestHome.h"
#include "panel/Gen2PanelIds.h"

namespace {

using hubrix::sim::Gen2Model;
using hubrix::test::LoadedDriver;
namespace prof = plat::profile;

class ModulePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    ui->SetPatience(20000);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
  }
  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    plat::SetTimeScale(0);
  }

  // The Norbury library with both white-tile tables in QV1234.INI and the
  // [CALIBRATION] keys given, connected.
  void Connect(LoadedDriver& d, const std::vector<std::pair<std::string, std::string>>& calibration = {}) {
    ASSERT_TRUE(d.Loaded());
    file_ = gen2test::WriteFactoryTables(d, "QV1234");
    gen2test::WriteInstrumentTable(file_);
    for (const auto& [key, value] : calibration) prof::WriteString("CALIBRATION", key, value, file_);
    ASSERT_EQ(d.Call("InitializeDriver"), 0);
  }
  std::string Calibration(const char* key) { return prof::GetString("CALIBRATION", key, "<missing>", file_); }

  void Open(const LoadedDriver& d) {
    runner_ = std::thread([this, &d] { result_ = d.Call("ControlPanel"); });
    ASSERT_TRUE(ui->WaitForDialog(IDD_GEN2_STATUS)) << ui->LogText();
  }
  int Closed() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // Whether ControlPanel has returned.
  bool Returned() const { return result_ != -100; }
  void Idle() { EXPECT_TRUE(ui->WaitIdle(15000)) << ui->LogText(); }
  // The instrument status string as the driver holds it (no refresh), read
  // on the open panel's thread: its handlers write it there.
  static std::string Status(const LoadedDriver& d) {
    char text[64] = {};
    const auto get = d.Get<int (*)(char*, int)>("GetInstrumentStatus");
    EXPECT_TRUE(hubrix::test::OnThreadOfDialog(IDD_GEN2_STATUS, [&] { get(text, 1); }));
    return text;
  }
  // Waits until the instrument has received `commands` in this order (since
  // `from`, an index of Commands(), wake-ups included).
  bool Received(const std::vector<std::string>& commands, std::size_t from) {
    return model.WaitCommands([&](const std::vector<std::string>& all) {
      auto at = all.begin() + std::min(from, all.size());
      for (const std::string& command : commands) {
        at = std::find(at, all.end(), command);
        if (at == all.end()) return false;
        ++at;
      }
      return true;
    });
  }
  bool Received(const std::string& command, std::size_t from) { return Received(std::vector{command}, from); }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  Gen2Model model;
  std::string file_;

 private:
  std::thread runner_;
  std::atomic<int> result_{-100};
};

TEST_F(ModulePanel, AnExpiredCalibrationStaysExpiredAfterOk) {
  // Expired by time an hour ago: the date was cleared when it expired.
  const std::string expired = plat::FormatTime(plat::Now() - 3600);
  LoadedDriver d(GEN2_NORBURY, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d, {{"bTIME", "1"}, {"HOURS", "4"}, {"MINUTES", "0"}, {"CALIBRATION_DATE", ""}, {"EXPIRATION", expired}});
  Open(d);
  ui->SelectPage(IDD_GEN2_STATUS, 2);
  ui->Ok(IDD_GEN2_CALIBRATION);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_EQ(Calibration("CALIBRATION_DATE"), "");
  EXPECT_EQ(Calibration("EXPIRATION"), expired);
  ui->AnswerMessageBox("The calibration has expired.", IDOK);
  double data[40] = {};
  EXPECT_EQ(d.Measure(data), 123);
  // Reloaded with the library, it is still expired.
  EXPECT_EQ(Calibration("CALIBRATION_DATE"), "");
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(ModulePanel, UVRadiosLeaveTheLensLetter) {
  // Ultra small lens: status letter 5 "V".
  model.SetStatusChar(1, 'U');
  LoadedDriver d(GEN2_NORBURY, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d);
  char text[64] = {};
  ASSERT_EQ(d.Get<int (*)(char*, int)>("GetInstrumentStatus")(text, 0), 0);
  const char lens = text[4];
  ASSERT_EQ(lens, 'V');
  Open(d);
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  struct Case {
    int radio;
    const char* command;
    char uv;  // status letter 4
  };
  const Case cases[] = {{IDC_UV_400, "F001", 'E'}, {IDC_UV_420, "F002", 'P'}, {IDC_UV_460, "F003", 'P'},
                        {IDC_UV_INCLUDED, "F000", 'I'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = model.Commands().size();
    ui->Click(IDD_GEN2_SETTINGS, c.radio);
    Idle();
    ASSERT_TRUE(Received(c.command, before));
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return Status(d)[3] == c.uv; })) << Status(d);
    EXPECT_EQ(Status(d)[4], lens) << Status(d);
  }
  ui->Ok(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDOK);
  // The next operation keeps the lens letter, and with it the very small area.
  ASSERT_EQ(d.Get<int (*)(char*, int)>("GetInstrumentStatus")(text, 0), 0);
  EXPECT_EQ(text[4], lens);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(ModulePanel, AFailedOpticsCommandLeavesTheSetting) {
  LoadedDriver d(GEN2_NORBURY, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d);
  struct Case {
    int radio;
    const char* command;  // what the radio sends
    const char* getter;
    const char* told;  // the message the operator gets, if any
  };
  const Case cases[] = {
      {IDC_AP_SAV, "AS", "GetApertureSize", nullptr},
      {IDC_UV_420, "F002", "GetUVPosition",
       "The spectrophotometer did not answer; the UV filter setting 420nm Cutoff was not set."}};
  Open(d);
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  // The instrument stops answering; each command waits out its time-out.
  plat::SetTimeScale(0.01);
  model.SetSilent(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int before = d.Call(c.getter);
    ui->Click(IDD_GEN2_SETTINGS, c.radio);
    if (c.told != nullptr) ui->AnswerMessageBox(c.told, IDOK);
    // The operator's next action runs once the click has been handled.
    ui->SetText(IDD_GEN2_SETTINGS, IDC_FLASH_MEASURE, "1");
    Idle();
    EXPECT_EQ(d.Call(c.getter), before);
  }
  model.SetSilent(false);
  ui->Ok(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

// Whether the radio `id` of the open panel's active page is checked.
bool Checked(int id) {
  for (const auto& top : plat::ui::TopLevelWindows()) {
    if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
    auto* page = static_cast<plat::ui::PropertySheet*>(top.window)->GetActivePage();
    if (auto* c = page != nullptr ? page->GetDlgItem(id) : nullptr) return c->GetCheck() == 1;
  }
  return false;
}

TEST_F(ModulePanel, ARefusedUVFilterIsToldAndThePageShowsTheInstrumentsFilter) {
  LoadedDriver d(GEN2_NORBURY, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d);
  Open(d);
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  EXPECT_TRUE(hubrix::test::WaitFor([] { return Checked(IDC_UV_INCLUDED); }));
  // "?" to each try of "F001" (three exchanges of three writes).
  plat::SetTimeScale(0.01);
  model.RejectCommands(9);
  const std::size_t before = model.Commands().size();
  ui->Click(IDD_GEN2_SETTINGS, IDC_UV_400);
  ui->AnswerMessageBox("The spectrophotometer refused the UV filter setting 400nm Cutoff.", IDOK);
  Idle();
  EXPECT_TRUE(Received("F001", before));
  EXPECT_EQ(ui->Pending(), 0u);
  EXPECT_TRUE(hubrix::test::WaitFor([] { return Checked(IDC_UV_INCLUDED) && !Checked(IDC_UV_400); }));
  EXPECT_EQ(d.Call("GetUVPosition"), 0);
  ui->Cancel(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDCANCEL);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(ModulePanel, EveryOfferedCalibratorPositionReachesTheInstrumentOrIsRefusedAloud) {
  // Seven UV positions: 0 to 3 the filters, 4 to 6 the calibrator.
  model.SetCapabilities("AA007AYYYYN000BF3601040000L364071YNYY000");
  LoadedDriver d(GEN2_NORBURY, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d);
  Open(d);
  ui->SelectPage(IDD_GEN2_STATUS, 1);
  // The filter at the calibrator, so the position edit is open.
  ui->Click(IDD_GEN2_SETTINGS, IDC_UV_CALIBRATOR);
  Idle();
  ASSERT_TRUE(Received("F004", 0));
  for (const char* position : {"005", "006", "004"}) {
    SCOPED_TRACE(position);
    const std::size_t before = model.Commands().size();
    ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, position);
    Idle();
    // The move, then the page reads the instrument again ("H" last).
    EXPECT_TRUE(Received({std::string("F") + position, "H"}, before));
  }
  // Beyond the capability: the page's range, nothing sent.
  std::size_t before = model.Commands().size();
  ui->AnswerMessageBox("An invalid value has been entered. The valid range is 004..006", IDOK);
  ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, "7");
  Idle();
  ASSERT_TRUE(Received("H", before));  // the page has read the instrument again
  const auto sent = model.Commands();
  EXPECT_EQ(std::count(sent.begin() + before, sent.end(), "F007"), 0);
  // One the instrument refuses ("?" each time, each waiting out its time-out,
  // three exchanges of three writes): told, not taken.
  plat::SetTimeScale(0.01);
  model.RejectCommands(9);
  ui->AnswerMessageBox("The spectrophotometer refused the UV Calibrator position 005.", IDOK);
  ui->SetText(IDD_GEN2_SETTINGS, IDC_UV_POSITION, "5");
  Idle();
  EXPECT_EQ(ui->Pending(), 0u);
  ui->Cancel(IDD_GEN2_SETTINGS);
  EXPECT_EQ(Closed(), IDCANCEL);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

// In emulation the tile held in memory outlives the panel's OK: the
// measurements go on, and no calibration file is made for the serial number.
TEST_F(ModulePanel, EmulationMeasuresAfterOk) {
  plat::SetTimeScale(0.05);
  LoadedDriver d(GEN2_NORVALE, {{"SERIALNUMBER", "Norvale5678"}, {"EMULATION_MODE", "1"}});
  ASSERT_TRUE(d.Loaded());
  const std::string file = (std::filesystem::path(d.IniPath()).parent_path() / "Norvale5678.INI").string();
  ui->AnswerMessageBox("internal white tile data", IDYES);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d.Call("InitializeDriver"), 0);
  double data[40] = {};
  ASSERT_EQ(d.Measure(data), 0);
  Open(d);
  ui->Ok(IDD_GEN2_STATUS);
  EXPECT_EQ(Closed(), IDOK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Measure(data), 0) << i;
  Idle();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// The instrument falls silent: each status refresh waits out its time-outs,
// longer than the refresh timer's period, so a refresh is always due.  The
// operator's Cancel comes first all the same and the panel closes.
TEST_F(ModulePanel, CancelClosesThePanelWhileTheInstrumentIsSilent) {
  LoadedDriver d(GEN2_NORWICK, {{"PORT", "COM3"}, {"SERIALNUMBER", "QV1234"}});
  Connect(d);
  plat::SetTimeScale(0.01);
  model.SetSilent(true);
  Open(d);
  const std::size_t before = model.Commands().size();
  ui->Cancel(IDD_GEN2_STATUS);
  const bool returned = hubrix::test::WaitFor([&] { return Returned(); }, 20000);
  EXPECT_TRUE(returned) << "the panel did not close";
  if (!returned) model.SetSilent(false);  // lets a panel that waits for its refresh go
  EXPECT_EQ(Closed(), IDCANCEL);
  // Closed within the refresh under way: no second status request went out
  // (each request is sent again on each time-out: one refresh sends a few).
  const auto sent = model.Commands();
  EXPECT_LE(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), std::string("H")), 4)
      << sent.size() - before;
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

}  // namespace
