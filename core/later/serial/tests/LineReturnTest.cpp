// A later-generation driver library, loaded as an application loads it,
// holding its port open between transactions: its instrument's line hangs
// up and comes back under the same name, as a USB adapter pulled and put
// back does.  The library talks to the instrument again without being
// unloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include "Gen2Model.h"
#include "LoadedDriver.h"
#include "TestHome.h"

namespace {

using hubrix::sim::Gen2Model;
using hubrix::test::LoadedDriver;

constexpr int kConnect = 0;
constexpr int kStatus = 2;

TEST(LaterPortWithALibrary, ALineThatHungUpAndCameBackIsSpokenToAgain) {
  plat::SetTimeScale(4.0);  // a loaded machine still answers a wake-up in time
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[&](const std::string& m) { unexpected.push_back(m); }};
  ui->SetPatience(300);
  Gen2Model model;
  ASSERT_TRUE(model.Create("COM3"));
  model.SetModelLetter('a');
  {
    LoadedDriver d(GEN2_NORVALE, {{"PORT", "COM3"}, {"SERIALNUMBER", "Norvale1234"}, {"HOLD_PORT_OPEN", "1"}});
    ASSERT_TRUE(d.Loaded());
    // The white-tile tables the connection checks, beside the library.
    const std::string file = std::filesystem::path(d.IniPath()).parent_path().string() + "/Norvale1234.INI";
    for (int i = 0; i < 40; ++i) {
      const std::string nm = std::to_string(360 + 10 * i);
      plat::profile::WriteString("FACTORY_WhiteTileData", "SCI_" + nm, "94.000", file);
      plat::profile::WriteString("FACTORY_WhiteTileData", "SCE_" + nm, "90.000", file);
      plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_" + nm, "80.000", file);
    }
    char text[256] = {};
    ASSERT_EQ(d.ReadHead(kConnect, nullptr, nullptr, text), 0);
    ASSERT_EQ(d.ReadHead(kStatus, nullptr, nullptr, text), 0);
    ASSERT_TRUE(unexpected.empty()) << unexpected[0];

    // Pulled: the status cannot be read.
    model.Peer().HangUp();
    EXPECT_NE(d.ReadHead(kStatus, nullptr, nullptr, text), 0);
    unexpected.clear();

    // Put back: the library's next transactions reach the instrument.
    ASSERT_TRUE(model.Peer().Reopen());
    model.ClearLog();
    EXPECT_EQ(d.ReadHead(kStatus, nullptr, nullptr, text), 0);
    ASSERT_FALSE(model.CommandsSent().empty());
    EXPECT_EQ(model.CommandsSent().back(), "S");
    EXPECT_EQ(d.ReadHead(kConnect, nullptr, nullptr, text), 0);
    EXPECT_STREQ(text, "Norvale1234");
    EXPECT_TRUE(unexpected.empty()) << unexpected[0];
  }
  plat::SetTimeScale(0);
}

}  // namespace
