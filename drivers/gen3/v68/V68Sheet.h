// The pieces of the 6.8 control panels that every 6.8 driver shares, kept
// apart from the framework's ControlPanel export so that a driver with a
// status page of its own (and its own export) links them alone: the
// calibration page whose OK keeps its limits in memory, the profile fields
// of the status page, and the sheet with the routine that runs it.
#pragma once

#include <plat/ui.h>

#include "Gen3CalibrationPage.h"
#include "profile/LaterProfileClient.h"

namespace hubrix::v68 {

// The third generation's page (dialog 107), whose OK keeps what it sets in
// memory ([CALIBRATION] is written when the library unloads).
class CCalibrationPage : public hubrix::gen3::CCalibrationPage {
 protected:
  // The limits, the expiration (calibration date plus hours and minutes)
  // and both flags, in memory.
  void WriteStore() override;
};

// The profile state on a status page: field 10190 and check box 3001
// (1146 no profile object, 1148 / "turned off by the user" with a profile
// loaded, 1147 with the serial number without one), and the serial number
// in `serialControl`.
void ShowProfileState(plat::ui::PropertyPage& page, const hubrix::later::CProfileClient& profile,
                      int calventoEnabled, int serialControl);

// The sheet captioned with the model name, without Apply and Help; the
// driver's sheet adds its pages.  It holds the Calvento switch while open.
class CPanelSheet : public plat::ui::PropertySheet {
 public:
  CPanelSheet();
  int m_bCalventoEnabled = 0;
  // The switch goes back to the driver after OK only (else after any
  // result but -1, Cancel as well).
  bool m_bCalventoOnlyOnOk = false;
};

// Runs the sheet `make` builds (null when it cannot be made), modally: its
// result (1 OK, 2 Cancel); -1 when it cannot run (after text 101) or another
// sheet is open (that one gets the focus).  The sheet starts with the
// driver's Calvento switch and hands it back after any result but -1 (after
// OK only where the sheet says so).
int RunPanelSheet(CPanelSheet* (*make)());

}  // namespace hubrix::v68
