// The fixture of the family's line tests: a member's library loaded as an
// application loads it, on a pseudo-terminal to the family's instrument
// model in that member's variant, with a scripted operator.
#pragma once
#include <gtest/gtest.h>

#include <plat/clock.h>
#include <plat/ui_script.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadedDriver.h"
#include "YarrixModel.h"
#include "exports/DriverCodes.h"

namespace familytest {

inline constexpr const char kPort[] = "COM3";

class LineTest : public ::testing::Test {
 protected:
  // `timeScale`: the instrument's time-outs scaled for the test.
  LineTest(const char* module, hubrix::sim::YarrixModel::Variant variant, double timeScale)
      : model_(variant), module_(module), timeScale_(timeScale) {}
  void SetUp() override {
    plat::SetTimeScale(timeScale_);
    ASSERT_TRUE(model_.Create(kPort));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // The library on the model's port, out of emulation; `main`: more keys.
  std::unique_ptr<hubrix::test::LoadedDriver> Load(std::vector<hubrix::test::LoadedDriver::Setting> main = {}) {
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", "0"});
    auto d = std::make_unique<hubrix::test::LoadedDriver>(module_, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // Connects to an instrument calibrated in reflectance (no questions).
  void Connect(const hubrix::test::LoadedDriver& d) {
    model_.SetCalibrated('R', true);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    model_.ClearLog();
  }
  using Commands = std::vector<std::string>;

  hubrix::sim::YarrixModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};

 private:
  const char* module_;
  double timeScale_;
};

}  // namespace familytest
