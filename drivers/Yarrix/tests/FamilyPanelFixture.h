// The fixture of the family's status page tests: the driver's module linked
// into the test program, its defaults applied, the instrument model on a
// pseudo-terminal, and the control panel run on a thread of its own as an
// application's ControlPanel call runs it.
#pragma once
#include <gtest/gtest.h>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "YarrixModel.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/ControlPanel.h"
#include "serial/SerialPort.h"

namespace familytest {

class StatusPageTest : public ::testing::Test {
 protected:
  explicit StatusPageTest(hubrix::sim::YarrixModel::Variant variant = hubrix::sim::YarrixModel::Variant::kYarrix)
      : model(variant), caption_(StatusCaption(variant)) {}
  // The status page's tab caption as each driver's dialog names it.
  static const char* StatusCaption(hubrix::sim::YarrixModel::Variant variant) {
    using Variant = hubrix::sim::YarrixModel::Variant;
    return variant == Variant::kYarrin ? "Yarrin Status" : variant == Variant::kBrantle ? "Brantle" : "Yarrix";
  }
  void SetUp() override {
    plat::SetTimeScale(0.01);  // the 5000 ms refresh: 50 ms
    plat::profile::SetModuleProfileName(&plat::ThisModule(), hubrix::test::CurrentHome() + "/Driver.INI");
    ui->SetPatience(10000);
    stComm = InstrumentDescriptor{};
    SetInstrumentDefaults();
    SetBoundedText(stComm.szPort, "COM3");
    stComm.bEmulationMode = 0;
    stComm.bCommunications = 1;
    ASSERT_TRUE(model.Create("COM3"));
  }
  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    g_port.Close();  // the next test's instrument is another pseudo-terminal
    plat::SetTimeScale(0);
  }
  void Open(unsigned dialog) {
    runner_ = std::thread([this] { result_ = RunControlPanel(); });
    ASSERT_TRUE(ui->WaitForDialog(dialog)) << ui->LogText();
    EXPECT_EQ(g_pControlPanel->m_statusPage.Caption(), caption_);
  }
  int Closed() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  static std::string Field(int id) { return g_pControlPanel->m_statusPage.GetDlgItemText(id); }
  // Waits until every field reads its text.
  static bool FieldsRead(const std::vector<int>& ids, const std::vector<std::string>& texts) {
    return hubrix::test::WaitFor([&] {
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (Field(ids[i]) != texts[i]) return false;
      return true;
    });
  }

  hubrix::sim::YarrixModel model;
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};

 private:
  std::string caption_;
  std::thread runner_;
  std::atomic<int> result_{-100};
};

}  // namespace familytest
