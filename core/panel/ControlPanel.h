// The control panel of a first-generation driver: a property sheet with the
// status page (panel/StatusPage.h) and the calibration page.
#pragma once
#include <memory>

#include <plat/ui.h>

#include "panel/CalibrationPage.h"
#include "panel/PanelSlot.h"
#include "panel/StatusPage.h"

// What the `ControlPanel` export runs: shows the sheet modally and returns
// its result (1 OK, 2 Cancel); -1 when a sheet is already open (that sheet
// gets the focus) or the sheet cannot be created or run.  The sheet's
// choices reach the driver: the profiling flag (bCalventoEnabled) after
// any result but -1, or only after OK where the form says so; the
// operation mode and angle (state block, `Main` keys SelectedAngle and
// OperationMode) after OK.
int RunControlPanel();


// A driver whose control panel is a dialog of its own rather than the sheet
// hands its runner over once (in SetInstrumentDefaults); RunControlPanel then
// runs it and returns its result.
void SetControlPanelRunner(int (*run)());

// A driver whose sheet carries a page of its own hands over its maker once
// (in SetInstrumentDefaults): every sheet makes one (the sheet owns it) and
// holds it between the status page and the calibration page.  With the
// angle form, "Single-Angle" takes the page out and "Multi-Angle" adds it
// back as the last page.
void SetControlPanelExtraPage(plat::ui::PropertyPage* (*make)());

class CControlPanel : public plat::ui::PropertySheet {
 public:
  explicit CControlPanel(const StatusPageForm& form);

  // Takes the driver's own page out of the sheet, or adds it back last.
  void ShowExtraPage(bool show);

  CStatusPage m_statusPage;
  CCalibrationPage m_calibrationPage;
  std::unique_ptr<plat::ui::PropertyPage> m_extraPage;
  int m_bCalventoEnabled = 0;  // the sheet's copy of bCalventoEnabled
};
