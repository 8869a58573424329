// The Cresk driver module as an application loads it: its dispatcher, its
// control panel and the configuration-store class it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "CreskInstrument.h"
#include "CreskResourceIds.h"
#include "CreskTestScript.h"
#include "LoadedDriver.h"
#include "TestHome.h"

using hubrix::sim::CreskInstrument;
using hubrix::test::LoadedDriver;

TEST(CreskDriver, ExportsTheConfigurationStore) {
  LoadedDriver d(CRESK_DRIVER);
  ASSERT_TRUE(d.Loaded());
  for (const char* name : {"ReadHead", "ControlPanel", "_ZN11CTVRegistry15GetRegistryInfoEiiPc",
                           "_ZN11CTVRegistry15SetRegistryInfoEiiPKc"})
    EXPECT_NE(d.Find(name), nullptr) << name;

  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), plat::reg::kOk);
  ASSERT_EQ(key.SetString("DriverPath", "C:\\Drivers"), plat::reg::kOk);
  struct Store {
    int unused = 0;
  } store;
  auto get = reinterpret_cast<int (*)(Store*, int, int, char*)>(d.Find("_ZN11CTVRegistry15GetRegistryInfoEiiPc"));
  ASSERT_NE(get, nullptr);
  char buffer[513] = {};
  EXPECT_EQ(get(&store, 0, 1, buffer), 0);
  EXPECT_STREQ(buffer, "C:\\Drivers");

  // The assignment the class exports copies its one member.
  auto assign = reinterpret_cast<Store* (*)(Store*, const Store*)>(d.Find("_ZN11CTVRegistryaSERKS_"));
  ASSERT_NE(assign, nullptr);
  Store other;
  other.unused = 17;
  EXPECT_EQ(assign(&store, &other), &store);
  EXPECT_EQ(store.unused, 17);
}

namespace {

using cresk::test::kTileFile;

class CreskModule : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.1);
    ASSERT_TRUE(cresk::test::UseEmptyDriverFolder());
    ASSERT_TRUE(model.Create("COM7"));
    model.Line().SetBaud(0);
    ui->SetPatience(2000);
  }
  void TearDown() override {
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    plat::SetTimeScale(0);
  }
  // A new instrument's first connection, calibrated.
  void Connect(const LoadedDriver& d) {
    cresk::test::QueueNewInstrument(ui.script(), model);
    char text[2048] = {};
    ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
    ASSERT_STREQ(text, "Cresk2039");
    ASSERT_TRUE(ui->WaitIdle());
  }

  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  CreskInstrument model;
};

// The control panel: the status page shows the instrument's identity, the
// communication state and the calibration dates of the driver's INI;
// "Update Remission Values" opens the tile dialog and saves what the
// operator enters, unless it is out of range or cancelled.
TEST_F(CreskModule, ControlPanelShowsTheInstrumentAndUpdatesTheRemissionValues) {
  LoadedDriver d(CRESK_DRIVER, {{"PORT", "COM7"}});
  ASSERT_TRUE(d.Loaded());
  auto panel = d.Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  Connect(d);
  d.SetIni("CALIBRATION_DATES", "CALIB_DATE", "12/01/2026");
  ui->ClearLog();
  struct Update {
    const char* white;
    bool ok;              // OK in the tile dialog, else Cancel
    const char* refusal;  // the message shown, if any
  };
  const Update updates[] = {
      {"96.50", true, nullptr},
      {"89.99", true, "Your changes were not saved!"},
      {"97.00", false, nullptr},
  };
  for (const Update& u : updates) {
    ui->Click(IDD_CRESK_STATUS, IDC_CRESK_UPDATE);
    cresk::test::QueueRemissions(ui.script(), u.white, "0.40", u.ok);
    if (u.refusal != nullptr) ui->AnswerMessageBox(u.refusal, IDOK);
  }
  ui->Ok(IDD_CRESK_STATUS);
  EXPECT_EQ(panel(), IDOK);
  EXPECT_TRUE(ui->WaitIdle());
  // The page as it showed.
  for (const char* line : {"10191 edit \"Cresk2039\"", "10190 edit \"9.81\"",
                           "10189 edit \"Communications Established\"", "10196 edit \"12/01/2026\"",
                           "10197 edit \"Not Available\"", "2 button \"Update Remission Values\""}) {
    EXPECT_TRUE(ui->LogContains(line)) << line << "\n" << ui->LogText();
  }
  EXPECT_FALSE(ui->LogContains("Have &Disk"));
  // Only the first update was saved.
  for (int k = 0; k < cresk::test::kTileRows; ++k) {
    const std::string key = std::to_string(400 + 20 * k) + "nm";
    EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REMISSION", key, "", kTileFile), "96.50") << key;
    EXPECT_EQ(plat::profile::GetString("BLACK_STANDARD_REMISSION", key, "", kTileFile), "0.40") << key;
  }
}

// The status page's "Update Remission Values" button has Cancel's id: the
// sheet's own Cancel, and Escape on the page, still close the panel, while a
// press on the button opens the tile dialog.
TEST_F(CreskModule, CancelClosesThePanelThoughThePageButtonSharesItsId) {
  LoadedDriver d(CRESK_DRIVER, {{"PORT", "COM7"}});
  ASSERT_TRUE(d.Loaded());
  auto panel = d.Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);
  Connect(d);
  auto tileDialogs = [&] {
    int n = 0;
    for (const std::string& line : ui->Log())
      if (line.rfind("show ", 0) == 0 && line.find(std::to_string(IDD_CRESK_REMISSION)) != std::string::npos) ++n;
    return n;
  };
  struct Case {
    const char* how;
    bool pressButtonFirst;
    bool escape;  // Escape in a page control, else the sheet's Cancel
  };
  const Case cases[] = {{"Cancel", false, false}, {"Escape", false, true}, {"button, then Cancel", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ui->ClearLog();
    if (c.pressButtonFirst) {
      ui->Click(IDD_CRESK_STATUS, IDC_CRESK_UPDATE);
      cresk::test::QueueRemissions(ui.script(), "96.50", "0.40", false);
    }
    if (c.escape) ui->Key(IDD_CRESK_STATUS, IDC_CRESK_SYSTEM, plat::ui::kVkEscape);
    else ui->Cancel(IDD_CRESK_STATUS);
    EXPECT_EQ(panel(), IDCANCEL);
    EXPECT_TRUE(ui->WaitIdle());
    EXPECT_EQ(tileDialogs(), c.pressButtonFirst ? 1 : 0) << ui->LogText();
  }
}

// No driver folder set: the tile data live beside the module, as its
// settings do, and nothing is written outside the home.  Before any
// connection there is no instrument whose file could keep remission values:
// the operator hears they were not saved, and no file is made.
TEST(CreskDriverFolder, WithoutADriverFolderNothingLeavesTheHome) {
  namespace fs = std::filesystem;
  plat::SetTimeScale(0.1);
  std::vector<std::string> unexpected;
  {
    plat::ui::ScriptedSession ui{[&](const std::string& m) { unexpected.push_back(m); }};
    ui->SetPatience(2000);
    CreskInstrument model;
    ASSERT_TRUE(model.Create("COM7"));
    model.Line().SetBaud(0);
    const bool rootFolderBefore = fs::exists("/Cresk");
    LoadedDriver d(CRESK_DRIVER, {{"PORT", "COM7"}});
    ASSERT_TRUE(d.Loaded());
    const fs::path folder = fs::path(d.IniPath()).parent_path();
    auto files = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::recursive_directory_iterator(hubrix::test::CurrentHome()))
        if (entry.is_regular_file()) names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = files();

    auto panel = d.Get<int (*)()>("ControlPanel");
    ASSERT_NE(panel, nullptr);
    ui->Click(IDD_CRESK_STATUS, IDC_CRESK_UPDATE);
    cresk::test::QueueRemissions(ui.script(), "95.00", "0.50");
    ui->AnswerMessageBox("Your changes were not saved!", IDOK);
    ui->Ok(IDD_CRESK_STATUS);
    EXPECT_EQ(panel(), IDOK);
    EXPECT_TRUE(ui->WaitIdle());
    std::vector<std::string> after = files();
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& f) { return f.find("/locks/") != std::string::npos; }),
                after.end());
    std::vector<std::string> expected = before;
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const std::string& f) { return f.find("/locks/") != std::string::npos; }),
                   expected.end());
    EXPECT_EQ(after, expected);

    // The first connection: the tile data file beside the module.
    cresk::test::QueueNewInstrument(ui.script(), model);
    char text[2048] = {};
    ASSERT_EQ(d.ReadHead(0, nullptr, nullptr, text), 0);
    ASSERT_STREQ(text, "Cresk2039");
    EXPECT_TRUE(ui->WaitIdle());
    const std::string file = (folder / "Cresk2039.INI").string();
    EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REMISSION", "400nm", "", file), "95.00");
    EXPECT_EQ(plat::profile::GetString("WHITE_STANDARD_REFERENCE_CHANNEL", "400nm", "", file), "400000");
    EXPECT_FALSE(fs::exists(fs::path(hubrix::test::CurrentHome()) / "drive_c" / "Cresk"));
    if (!rootFolderBefore) {
      EXPECT_FALSE(fs::exists("/Cresk"));
    }
  }
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
  plat::SetTimeScale(0);
}

}  // namespace
