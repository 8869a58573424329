// The Yarrin driver end to end over a pseudo-terminal against the family's
// model in its near-infrared variant: the lens letter and the
// very-small-area mode, the validation after a transmission calibration,
// the position checks, the refused measurement and closing the port.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "FamilyLineFixture.h"
#include "LoadedDriver.h"
#include "YarrixModel.h"
#include "exports/DriverCodes.h"

using hubrix::sim::YarrixModel;
using hubrix::test::LoadedDriver;

namespace {

using familytest::kPort;

class YarrinLine : public familytest::LineTest {
 protected:
  // 5000 ms quiet times become 250 ms: room for a loaded machine's
  // scheduling delays between the model's reply and the driver's reading.
  YarrinLine() : LineTest(YARRIN_MODULE, YarrixModel::Variant::kYarrin, 0.05) {}
};

TEST_F(YarrinLine, LensLetterGivesTheApertureSize) {
  struct Case {
    char lens;
    const char* vsav;
    const char* status;
    int aperture;
  } const cases[] = {
      {'S', "1", "CRIIV", 1},
      {'S', "0", "CRIIS", 3},
      {'M', "1", "CRIIM", 2},
      {'L', "1", "CRIIL", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.lens) + " VSAV " + c.vsav);
    model_.SetCalibrated('R', true);
    model_.SetLens(c.lens);
    auto d = Load({{"VSAV", c.vsav}});
    ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
    EXPECT_EQ(d->Text("GetMeasurementStatus"), c.status);
    EXPECT_EQ(d->Call("GetApertureSize"), c.aperture);
    char raw[32] = {};
    EXPECT_EQ(d->ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw), RESULT_OK);
    EXPECT_EQ(raw[4], c.lens);
  }
}

TEST_F(YarrinLine, TransmissionCalibrationWithTheSmallLensFails) {
  model_.SetTransmission(true);
  auto d = Load({{"MODE", "1"}});
  ui_->AnswerMessageBox("not calibrated for the transmission mode", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_EQ(d->Call("SetInitialization", 1), 0);
  model_.SetLensOnCalibration('S');  // moved while the standard was placed
  ui_->AnswerMessageBox("Spectralon Plaque", IDOK);
  ui_->AnswerMessageBox("SAV must be OUT", IDOK);
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_CALIBRATE_TRANSMIT, nullptr, nullptr, text), RESULT_FAILED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(text[0], 'X');
  EXPECT_EQ(d->Text("GetCalibrationStatus")[0], 'X');
  EXPECT_EQ(model_.Count("b"), 1);
}

TEST_F(YarrinLine, IllegalPositionsRefuseTheCalibration) {
  model_.SetTransmission(true);
  model_.SetCalibrated('T', true);
  auto d = Load({{"MODE", "1"}});
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  model_.SetSpecularExcluded(true);
  model_.SetLens('S');
  ui_->AnswerMessageBox("Specular Port must be in closed position", IDOK);
  ui_->AnswerMessageBox("SAV must be OUT", IDOK);
  char text[32] = {};
  EXPECT_EQ(d->ReadHead(COMM_CALIBRATE_TRANSMIT, nullptr, nullptr, text), RESULT_FAILED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(model_.Count("b"), 0);
}

TEST_F(YarrinLine, CalibrateAndMeasureOnTheNearInfraredGrid) {
  auto d = Load();
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "CRIIL");
  ASSERT_EQ(d->Call("SetWavelengthInterval", 10), 0);
  EXPECT_EQ(d->Call("GetStartingWavelength"), 760);
  EXPECT_EQ(d->Call("GetEndingWavelength"), 1150);
  std::vector<double> data(41, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const auto sent = model_.LastMeasurement();
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(data[2 * i], std::max(sent[i], 0.001) * 0.01) << i;
  EXPECT_DOUBLE_EQ(data[39], 2 * data[38] - data[37]);
  EXPECT_EQ(data[40], -1.0);
}

TEST_F(YarrinLine, NotCalibratedRefusesTheMeasurementWith116) {
  auto d = Load();
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  std::vector<double> data(20, -1.0);
  EXPECT_EQ(d->Measure(data.data()), RESULT_MEASUREMENT_HALTED);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), 20);
  EXPECT_EQ(model_.Count("m"), 0);
}

// A calibration that does not stand (the instrument silent at "c" or
// refusing it, the operator declining the calibration or going on with a
// moved specular port) is reported as failed on every road into it, leaves
// the calibration period as it was and the instrument "not calibrated".
TEST_F(YarrinLine, FailedOrDeclinedCalibrationKeepsThePeriod) {
  using Road = hubrix::test::CalibrationRoad;
  enum class Fault { kSilent, kRefused, kSpecularMoved, kNone };
  struct Case {
    const char* name;
    Road road;
    Fault fault;
    std::vector<std::pair<const char*, int>> answers;
    int result;  // for the connection: the connection's own result
  };
  const std::pair<const char*, int> yes{"not calibrated for the reflectance mode", IDYES};
  const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
  const std::pair<const char*, int> no{"E-101 Instrument is not calibrated", IDNO};
  const std::pair<const char*, int> stop{"Specular Component position does not correspond", IDNO};
  const Case cases[] = {
      {"export, silent", Road::kExport, Fault::kSilent, {white, no}, RESULT_FAILED},
      {"export, refused", Road::kExport, Fault::kRefused, {white, no}, RESULT_FAILED},
      {"export, specular moved, No", Road::kExport, Fault::kSpecularMoved, {white, stop}, RESULT_FAILED},
      {"pre-measure, silent", Road::kPreMeasure, Fault::kSilent, {yes, white, no}, RESULT_FAILED},
      {"pre-measure, specular moved, No", Road::kPreMeasure, Fault::kSpecularMoved, {yes, white, stop},
       RESULT_FAILED},
      {"pre-measure, declined", Road::kPreMeasure, Fault::kNone,
       {{"not calibrated for the reflectance mode", IDNO}}, RESULT_FAILED},
      {"connect, refused", Road::kConnect, Fault::kRefused, {yes, white, no}, RESULT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetCalibrated('R', false);
    model_.SetCalibrationRefused(false);
    model_.SetReply('c', std::nullopt);
    auto d = Load({{"WARNINGS", "1"}});
    d->SeedRunningCalibration();
    auto applyFault = [&] {
      if (c.fault == Fault::kSilent) {
        model_.SetCalibrationRefused(true);
        model_.SetReply('c', "");
      }
      if (c.fault == Fault::kRefused) model_.SetCalibrationRefused(true);
      // The status read with the calibration is the usual one; the one that
      // checks it finds the specular port moved (a pre-measure check reads
      // the status once before).
      if (c.fault == Fault::kSpecularMoved) {
        if (c.road == Road::kPreMeasure) model_.QueueReply('s', std::nullopt);
        model_.QueueReply('s', std::nullopt);
        model_.QueueReply('s', "CREIL\n");
      }
    };
    if (c.road != Road::kConnect) {
      ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
      ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
      ASSERT_TRUE(ui_->WaitIdle());
    }
    applyFault();
    d->ExpectFailedCalibration({c.name, c.road, c.answers, c.result}, ui_.script());
  }
  model_.SetReply('c', std::nullopt);
}

// A calibration whose status reads afterwards do not confirm it does not
// stand, also when the validation's read fails and the position check's
// read finds the instrument uncalibrated.
TEST_F(YarrinLine, CalibrationTheStatusDoesNotConfirmFails) {
  ExpectUnconfirmedCalibrationsFail("not calibrated for the reflectance mode", 1);
}

TEST_F(YarrinLine, CloseLetsThePortGoAndKeepsTheSettingsForUnload) {
  model_.SetCalibrated('R', true);
  auto d = Load({{"VSAV", "0"}});
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Call("SetVSAVMode", 1), 0);
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  EXPECT_EQ(d->Ini("MAIN", "VSAV"), "0");
  plat::serial::Port port;
  EXPECT_TRUE(port.Open(kPort));
  port.Close();
  const std::string ini = d->IniPath();
  d.reset();  // unloading stores them
  EXPECT_EQ(plat::profile::GetString("MAIN", "VSAV", "", ini), "1");
}

}  // namespace
