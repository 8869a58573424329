// The panel and the profile client reached through a loaded driver's exports,
// as an application reaches them: ControlPanel, GetAngleCount,
// GetEmulationName, PerformMeasurement.
#include <gtest/gtest.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/registry.h>
#include <plat/ui.h>
#include <plat/ui_script.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PanelTestInstrument.h"
#include "ProfilerSetup.h"
#include "TestHome.h"
#include "exports/InstrumentDescriptor.h"
#include "res/CorePanelIds.h"

namespace {

namespace fs = std::filesystem;

// The driver module, loaded from a copy in the test's home (its INI lands beside it).
class LoadedDriverTest : public ::testing::Test {
 protected:
  // Each test needs a fresh home: copy_file throws if the module is already there, and an INI left
  // beside it would carry settings over. The descriptor pointer leads into the loaded module's own
  // state block, so it is valid only until TearDown frees the module.
  void SetUp() override {
    const std::string dir = hubrix::test::CurrentHome() + "/drivers/" + paneltest::kModel;
    fs::create_directories(dir);
    const std::string path = dir + "/" + paneltest::kModel + plat::ModuleSuffix();
    fs::copy_file(PANEL_TEST_DRIVER, path);
    ini_ = dir + "/" + paneltest::kModel + ".INI";
    module_ = plat::LoadModule(path);
    ASSERT_NE(module_, nullptr) << plat::LastModuleError();
    comm_ = Export<InstrumentDescriptor* (*)()>("PanelTest_Descriptor")();
    ui->SetPatience(10000);
  }
  // Runs even when an assertion ended SetUp early, so the module may still be null.
  void TearDown() override {
    if (module_ != nullptr) plat::FreeModule(module_);
  }
  // Fn must match the export's real signature, since the lookup goes by name alone. A missing name
  // is reported with EXPECT because ASSERT cannot be used in a function that returns a value.
  template <class Fn>
  Fn Export(const char* name) {
    auto fn = plat::FindExportAs<Fn>(module_, name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  int MainKey(const char* key) {
    return static_cast<int>(plat::profile::GetInt("Main", key, -1, ini_));
  }

  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  plat::HMODULE module_ = nullptr;
  InstrumentDescriptor* comm_ = nullptr;
  std::string ini_;
};

TEST_F(LoadedDriverTest, ControlPanelExportSwitchesToSingleAngle) {
  auto controlPanel = Export<int (*)()>("ControlPanel");
  std::atomic<int> result{-100};
  std::thread runner([&] { result = controlPanel(); });
  // The sheet must be up before the second call; if that call came first, it would open the sheet
  // itself and block this thread.
  ASSERT_TRUE(ui->WaitForDialog(IDD_STATUS_PAGE));
  EXPECT_EQ(controlPanel(), -1);  // one sheet at a time
  ui->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
  ui->Select(IDD_STATUS_PAGE, IDC_STATUS_ANGLE_LIST, 2);
  ui->Ok(IDD_STATUS_PAGE);
  ui->AnswerMessageBox("SINGLE-angle configuration.", IDOK);
  runner.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Export<int (*)()>("GetAngleCount")(), 1);
  char name[64] = {};
  Export<int (*)(char*)>("GetEmulationName")(name);
  EXPECT_STREQ(name, "Kelwyn");
  EXPECT_EQ(MainKey("OperationMode"), 1);
  EXPECT_EQ(MainKey("SelectedAngle"), 2);
}

TEST_F(LoadedDriverTest, ProfiledMeasurementCorrectsEachAngle) {
  hubrix::sim::ProfileFileContents contents;
  contents.gain = 97;
  contents.offset = -3;  // low values turn negative: they come back as 0
  const char* file = "C:\\Calvento\\Profiles\\PLMX0001.ini";
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("PLMX0001", file, true));
  comm_->bCalventoEnabled = 1;
  comm_->nSpecularComponent = 1;
  // Four angles of 40 wavelengths fill 160 values, and the extra one shows whether the correction
  // runs past them. ReadHead never touches its data argument, so the values placed here stand as
  // the reading.
  std::vector<double> data(161);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = 0.01 + 0.005 * static_cast<double>(i % 40);
  const std::vector<double> measured = data;
  ASSERT_EQ(Export<int (*)(double*)>("PerformMeasurement")(data.data()), 0);
  // The expectation repeats the scaling step by step: 0.01 becomes 1.0 in float, is corrected,
  // then is scaled back by 0.01. The float cast matters because EXPECT_DOUBLE_EQ tolerates only a
  // few units in the last place of a double.
  for (std::size_t i = 0; i < 160; ++i) {
    const double v =
        static_cast<double>(hubrix::sim::ExpectedCorrection(static_cast<float>(measured[i] * 100.0), contents, false)) *
        0.01;
    EXPECT_DOUBLE_EQ(data[i], v > 0 ? v : 0) << i;
  }
  EXPECT_EQ(data[0], 0.0);
  EXPECT_EQ(data[160], measured[160]);  // beyond the four angles
}

}  // namespace
