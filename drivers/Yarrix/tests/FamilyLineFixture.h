// The fixture of the family's line tests: a member's library loaded as an
// application loads it, on a pseudo-terminal to the family's instrument
// model in that member's variant, with a scripted operator.
#pragma once
#include <gtest/gtest.h>

#include <plat/clock.h>
#include <plat/ui_script.h>

#include <memory>
#include <optional>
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

  // Calibrations whose status reads afterwards do not confirm them: each
  // row, the status replies in turn after the one read with the calibration
  // command ("??" cannot be read; a word starting 'X' says uncalibrated).
  // Each is reported as failed, the period kept, "not calibrated".
  // `readsBefore`: the status reads the member makes before the calibration
  // command; `extra`: rows of the member's own.
  void ExpectUnconfirmedCalibrationsFail(const char* ask, int readsBefore,
                                         std::vector<std::vector<std::string>> extra = {}) {
    std::vector<std::vector<std::string>> rows = {{"??", "XRIIL"}, {"XRIIL"}, {"??", "??"}};
    rows.insert(rows.end(), extra.begin(), extra.end());
    for (const auto& words : rows) {
      std::string name;
      for (const std::string& w : words) name += w + " ";
      SCOPED_TRACE(name);
      model_.SetCalibrated('R', false);
      auto d = Load();
      ui_->AnswerMessageBox(ask, IDNO);
      ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
      ASSERT_TRUE(ui_->WaitIdle());
      d->SeedRunningCalibration();
      model_.ClearLog();
      for (int i = 0; i <= readsBefore; ++i) model_.QueueReply('s', std::nullopt);  // and the command's own
      for (const std::string& w : words) model_.QueueReply('s', w + "\n");
      d->ExpectFailedCalibration({name.c_str(), hubrix::test::CalibrationRoad::kExport,
                                  {{"WHITE Calibration Tile", IDOK}}, RESULT_FAILED},
                                 ui_.script());
      EXPECT_EQ(model_.Count("c"), 1);
      model_.ClearQueuedReplies();
    }
  }

  // Rows of calibrations that do not succeed (the instrument silent at "c",
  // or the operator declining), each on a fresh library with a running
  // calibration period, the connection's question declined first (`ask`:
  // the question of the pre-measure check and the connection).
  void ExpectFailedCalibrations(const char* ask, std::vector<hubrix::test::FailedCalibration> extra = {}) {
    using Road = hubrix::test::CalibrationRoad;
    const std::pair<const char*, int> yes{ask, IDYES};
    const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
    const std::pair<const char*, int> no{"E-101 Instrument is not calibrated!", IDNO};
    std::vector<hubrix::test::FailedCalibration> rows = {
        {"export, silent", Road::kExport, {white, no}, RESULT_FAILED},
        {"pre-measure, silent", Road::kPreMeasure, {yes, white, no}, RESULT_FAILED},
        {"pre-measure, declined", Road::kPreMeasure, {{ask, IDNO}}, RESULT_FAILED},
        {"connect, silent", Road::kConnect, {yes, white, no}, RESULT_OK},
    };
    rows.insert(rows.end(), extra.begin(), extra.end());
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      model_.SetCalibrated('R', false);
      model_.SetCalibrationRefused(false);
      model_.SetReply('c', std::nullopt);
      auto d = Load();
      d->SeedRunningCalibration();
      if (row.road != Road::kConnect) {
        ui_->AnswerMessageBox(ask, IDNO);
        ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
        ASSERT_TRUE(ui_->WaitIdle());
      }
      model_.SetCalibrationRefused(true);
      model_.SetReply('c', "");
      d->ExpectFailedCalibration(row, ui_.script());
    }
    model_.SetReply('c', std::nullopt);
    model_.SetCalibrationRefused(false);
  }

  hubrix::sim::YarrixModel model_;
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};

 private:
  const char* module_;
  double timeScale_;
};

}  // namespace familytest
