// The first generation's calibration page (dialog 107): the shared page on
// the INI rules of CCalibrationExpiry.
#pragma once
#include "panel/CalibrationLimitsPage.h"

class CCalibrationPage : public CCalibrationLimitsPage {
 protected:
  // The limits (defaults 4, 0, 250) and both flags from [CALIBRATION].
  void ReadStore() override;
  // Writes the limits, moves EXPIRATION to the last DATE plus the new time
  // limit and stores both flags.
  void WriteStore() override;
};
