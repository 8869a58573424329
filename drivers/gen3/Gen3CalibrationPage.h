// The calibration page of a third-generation control panel (dialog 107):
// the shared page on the module's calibration expiration
// (TheCalibrationExpiration()), whose [CALIBRATION] section OK saves.
#pragma once
#include "panel/CalibrationLimitsPage.h"

namespace hubrix::gen3 {

class CCalibrationPage : public CCalibrationLimitsPage {
 protected:
  // The three limits and both flags as the expiration holds them.
  void ReadStore() override;
  // Sets the limits, moves the expiration to the calibration date plus the
  // hours and minutes, sets both flags and saves [CALIBRATION].
  void WriteStore() override;
  // The same, in memory only (no save).
  void SetExpiration();
};

}  // namespace hubrix::gen3
