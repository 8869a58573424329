// The control panel of a first-generation driver: a property sheet with the
// status page (panel/StatusPage.h) and the calibration page.
#pragma once
#include <plat/ui.h>

#include "panel/CalibrationPage.h"
#include "panel/StatusPage.h"

// What the `ControlPanel` export runs: shows the sheet modally and returns
// its result (1 OK, 2 Cancel); -1 when a sheet is already open (that sheet
// gets the focus) or the sheet cannot be created or run.  On OK the sheet's
// choices reach the driver: the profiling flag (bCalventoEnabled), or the
// operation mode and angle (state block, `Main` keys SelectedAngle and
// OperationMode).
int RunControlPanel();

// A driver whose control panel is a dialog of its own rather than the sheet
// hands its runner over once (in SetInstrumentDefaults); RunControlPanel then
// runs it and returns its result.
void SetControlPanelRunner(int (*run)());

class CControlPanel : public plat::ui::PropertySheet {
 public:
  explicit CControlPanel(const StatusPageForm& form);

  CStatusPage m_statusPage;
  CCalibrationPage m_calibrationPage;
  int m_bCalventoEnabled = 0;  // the sheet's copy of bCalventoEnabled
};
