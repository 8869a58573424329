// The Ostile tests' fixture: the simulated instrument on "COM3", the built
// driver loaded as an application loads it, and a scripted operator.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "OstileModel.h"
#include "exports/DriverCodes.h"

namespace ostiletest {

constexpr const char kPort[] = "COM3";

struct Text {
  char text[64] = {};
  std::string str() const { return text; }
};

inline bool Untouched(const std::vector<double>& data, std::size_t from = 0, std::size_t to = 160) {
  return std::all_of(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to),
                     [](double v) { return v == -1.0; });
}

class Ostile : public ::testing::Test {
 protected:
  using Setting = hubrix::test::LoadedDriver::Setting;

  void SetUp() override {
    // Quiet times of 2500 ms become 125 ms: room for a loaded machine.
    plat::SetTimeScale(0.05);
    ASSERT_TRUE(model_.Create(kPort));
    model_.SetStatusLine("0001000000000000");
  }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<hubrix::test::LoadedDriver> Load(std::vector<Setting> main = {}, bool emulation = false) {
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", emulation ? "1" : "0"});
    auto d = std::make_unique<hubrix::test::LoadedDriver>(OSTILE_MODULE, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  void AnswerCalibration() {
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  }
  // Connects to the uncalibrated instrument and calibrates when asked.
  void Connect(const hubrix::test::LoadedDriver& d) {
    ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
    AnswerCalibration();
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
    model_.ClearLog();
  }
  // The commands received but the version queries and status polls.
  std::vector<std::string> Traffic() const {
    std::vector<std::string> out;
    for (const auto& c : model_.Commands())
      if (c != "v" && c != "S") out.push_back(c);
    return out;
  }

  hubrix::sim::OstileModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

}  // namespace ostiletest
