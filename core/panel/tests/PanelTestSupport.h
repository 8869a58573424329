// The control panel tests' fixture: a scripted operator, the test instrument
// reset for each test, and the panel run on a thread of its own as an
// application's ControlPanel call would run it.
#pragma once
#include <gtest/gtest.h>
#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <atomic>
#include <string>
#include <thread>

#include "PanelTestInstrument.h"
#include "TestHome.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/ControlPanel.h"
#include "res/CorePanelIds.h"

namespace paneltest {

class PanelTest : public ::testing::Test {
 protected:
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  void SetUp() override {
    ResetDriver();
    ui->SetPatience(10000);  // the sheets stay open while the tests watch their refreshes
    // The driver's settings INI in the test's home, as the application
    // object puts it beside the library.
    plat::profile::SetModuleProfileName(&plat::ThisModule(), hubrix::test::CurrentHome() + "/Kelrodd.INI");
  }
  void TearDown() override {
    if (runner_.joinable()) runner_.join();
    plat::SetTimeScale(0);
  }

  // Opens the panel on its own thread and waits until its status page shows.
  void Open() {
    runner_ = std::thread([this] { result_ = RunControlPanel(); });
    ASSERT_TRUE(ui->WaitForDialog(IDD_STATUS_PAGE)) << ui->LogText();
  }
  // Waits for the panel to end; its result.
  int Closed() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // The open panel's status page (the test thread only reads its controls).
  static CStatusPage& Page() { return g_pControlPanel->m_statusPage; }
  static std::string Field(int id) { return Page().GetDlgItemText(id); }
  // Waits until a field reads `text`.
  static bool FieldBecomes(int id, const std::string& text, int ms = 5000) {
    return hubrix::test::WaitFor([&] { return Field(id) == text; }, ms);
  }
  static int MainKey(const char* key) {
    return static_cast<int>(plat::profile::GetAppInt("Main", key, -1));
  }

 private:
  std::thread runner_;
  std::atomic<int> result_{-100};
};

}  // namespace paneltest
