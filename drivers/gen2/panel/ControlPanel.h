// The control panel of a second-generation driver: a modal property sheet
// `CPropSheet` with the status page (dialog 11252), the instrument settings
// page (11251), the calibration page (11250) and the Ganz/Griesser page
// (3000).  The pages act on the live state block; only the profiling switch
// waits in the sheet until OK.
//
// The module's .rc includes "panel/Gen2Panel.rc" (the four dialogs and the
// panel's texts) and "tiles/WhiteTiles.rc" (dialog 11253 and the tile texts).
#pragma once

namespace gen2 {

// What the `ControlPanel` export runs: -1 at once while a panel is already
// open (that one gets the focus) or when the sheet cannot be created;
// otherwise the sheet's result, 1 OK or 2 Cancel.  After OK the white-tile
// tables are read again, bCalventoEnabled takes the sheet's switch and the
// calibration expiration is loaded again for the serial number.
int RunControlPanel();

// What the pages run that the driver's measurement and optics code owns;
// the module hands them over once.  A missing entry answers 1 and does
// nothing.
struct PanelActions {
  int (*calibrateWhite)(int record, char* status) = nullptr;
  int (*calibrateBlack)(int record, char* status) = nullptr;
  // "F%3.3d" with the position; on success status letter 4 becomes "P".
  // -1, nothing sent, for a position the instrument's capability lacks.
  int (*setUVCalibratorPosition)(int position) = nullptr;
  // The UV filter at position 0..3 ("F000" ... "F003"); on success status
  // letter 4 becomes "I", "E" or "P" as the status decoding has it.
  int (*selectUVFilter)(int index) = nullptr;
};
void SetPanelActions(const PanelActions& actions);
const PanelActions& CurrentPanelActions();

}  // namespace gen2
