// The Brantle driver end to end over a pseudo-terminal against the family's
// model in its reflectance-only variant: the refused transmission
// calibration, the UV-excluded floor, the connect question asked once, the
// status checks on the caller's text and the refused measurement.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "FamilyLineFixture.h"
#include "LoadedDriver.h"
#include "YarrixModel.h"
#include "exports/DriverCodes.h"

using hubrix::sim::YarrixModel;
using hubrix::test::LoadedDriver;

namespace {

using familytest::kPort;
constexpr const char kAsk[] = "E-101 Instrument is not calibrated!";

class BrantleLine : public familytest::LineTest {
 protected:
  // 5000 ms quiet times become 250 ms: room for a loaded machine's
  // scheduling delays between the model's reply and the driver's reading.
  BrantleLine() : LineTest(BRANTLE_MODULE, YarrixModel::Variant::kBrantle, 0.05) {}
};

TEST_F(BrantleLine, TransmissionCalibrationIsRefusedWithoutTraffic) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  ASSERT_EQ(d->Call("SetMode", 1), RESULT_OK);
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"t"}));
  model_.ClearLog();
  ui_->AnswerMessageBox("Only reflectance mode is supported by this instrument.", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(model_.Commands().empty());
}

TEST_F(BrantleLine, UvExcludedValuesBelow400nmTakeTheFloor) {
  model_.SetUvExcluded(true);
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  YarrixModel::Values v{};
  for (int i = 0; i < YarrixModel::kValues; ++i) v[i] = 20.0 + 2.0 * i;
  model_.SetMeasurement(v);
  std::vector<double> data(41, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_DOUBLE_EQ(data[0], 0.00001);  // 360 nm
  EXPECT_DOUBLE_EQ(data[1], 0.00001);  // 380 nm
  EXPECT_DOUBLE_EQ(data[2], 0.24);     // 400 nm
  ASSERT_EQ(d->Call("SetWavelengthInterval", 10), 0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(data[j], 0.00001) << j;  // 360 to 390 nm
  EXPECT_DOUBLE_EQ(data[4], 0.24);
  EXPECT_DOUBLE_EQ(data[5], 0.25);  // interpolated
  EXPECT_DOUBLE_EQ(data[39], 2 * data[38] - data[37]);
  EXPECT_EQ(data[40], -1.0);
  EXPECT_EQ(d->Text("GetMeasurementStatus"), "CRIOL");
}

TEST_F(BrantleLine, OneQuestionOverRepeatedConnects) {
  auto d = Load();
  ui_->AnswerMessageBox(kAsk, IDNO);
  for (int n = 0; n < 3; ++n) EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK) << n;
  ASSERT_TRUE(ui_->WaitIdle());
  // Calibrated in between: the next uncalibrated connect asks again.
  model_.SetCalibrated('R', true);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  model_.SetCalibrated('R', false);
  ui_->AnswerMessageBox(kAsk, IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "CRIIL");
}

// A calibration that does not succeed (the instrument silent at "c", or the
// operator declining) is reported as failed, keeps the calibration period
// and leaves the instrument "not calibrated", on every road into it.
TEST_F(BrantleLine, FailedCalibrationKeepsThePeriod) {
  ExpectFailedCalibrations(kAsk);
}

// A calibration whose status read afterwards does not confirm it (cannot be
// read, says uncalibrated, or the lens moved meanwhile) does not stand.
TEST_F(BrantleLine, CalibrationTheStatusDoesNotConfirmFails) {
  ExpectUnconfirmedCalibrationsFail(kAsk, 0, {{"CRIIS"}});
}

TEST_F(BrantleLine, StatusChecksReadTheCallersText) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));  // raw status "CRIIL"
  struct Case {
    const char* text;  // null: none given
    int calibration, transmission, uv;
  } const cases[] = {
      {"XTIOL", RESULT_NOT_CALIBRATED, 1, 1},
      {"CRIIL", 0, 0, 0},
      {"XT", 0, 0, 0},    // too short: the raw status
      {nullptr, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "null");
    char buffer[32] = {};
    char* text = nullptr;
    if (c.text != nullptr) text = std::strcpy(buffer, c.text);
    EXPECT_EQ(d->ReadHead(COMM_CALCHECK, nullptr, nullptr, text), c.calibration);
    EXPECT_EQ(d->ReadHead(COMM_TRANSCHECK, nullptr, nullptr, text), c.transmission);
    EXPECT_EQ(d->ReadHead(COMM_UVCHECK, nullptr, nullptr, text), c.uv);
  }
  EXPECT_TRUE(model_.Commands().empty());
}

TEST_F(BrantleLine, NotCalibratedRefusesTheMeasurementWith116) {
  auto d = Load();
  ui_->AnswerMessageBox(kAsk, IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::vector<double> data(20, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), 20);
  EXPECT_EQ(model_.Count("m"), 0);
}

}  // namespace
