// The rows of calibrations that do not succeed in a driver of the
// multi-angle family (the instrument silent at "C", or the operator
// declining), on every road into a calibration, each on a fresh library with
// a running calibration period.  `Model` is the family's simulated
// instrument (SetStatusLine, SetCalibrationRefused, SetReply with a command
// text); `load` gives the library on its port.
#pragma once
#include <gtest/gtest.h>

#include <plat/rc.h>
#include <plat/ui_script.h>

#include <memory>
#include <optional>

#include "LoadedDriver.h"

namespace hubrix::test {

template <class Model, class Load>
void ExpectAngleCalibrationFailures(Model& model, Load load, plat::ui::Script& ui, const char* uncalibratedLine) {
  constexpr int kFailed = 1;
  const std::pair<const char*, int> yes{"not calibrated for the current position", IDYES};
  const std::pair<const char*, int> white{"WHITE Calibration Tile", IDOK};
  const std::pair<const char*, int> no{"E-101 Instrument is not calibrated", IDNO};
  const FailedCalibration rows[] = {
      {"export, silent", CalibrationRoad::kExport, {white, no}, kFailed},
      {"pre-measure, silent", CalibrationRoad::kPreMeasure, {yes, white, no}, kFailed},
      {"pre-measure, declined", CalibrationRoad::kPreMeasure, {{yes.first, IDNO}}, kFailed},
      {"connect, silent", CalibrationRoad::kConnect, {yes, white, no}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    model.SetStatusLine(uncalibratedLine);
    model.SetCalibrationRefused(false, false);
    model.SetReply("C", std::nullopt);
    std::unique_ptr<LoadedDriver> d = load();
    d->SeedRunningCalibration();
    if (row.road != CalibrationRoad::kConnect) {
      ui.AnswerMessageBox(yes.first, IDNO);
      ASSERT_EQ(d->Call("InitializeDriver"), 0);
      ASSERT_TRUE(ui.WaitIdle());
    }
    // Silent at "C", and not calibrated by it either.
    model.SetCalibrationRefused(true, true);
    model.SetReply("C", "");
    d->ExpectFailedCalibration(row, ui);
  }
  model.SetReply("C", std::nullopt);
  model.SetCalibrationRefused(false, false);
}

}  // namespace hubrix::test
