// A driver's own arrangement of the control panel: a CControlPanel subclass
// whose pages the driver chose (its own status page, further pages), run
// the way RunControlPanel runs the core's sheet.  The driver hands its
// routine to SetControlPanelRunner in its defaults routine.
#pragma once
#include <functional>

#include "panel/ControlPanel.h"

// Runs `panel` modally, one sheet at a time per library: -1 at once (the
// open sheet gets the focus) when one is open.  The profiling choice goes
// into the sheet before and back after any result but -1 (after OK only
// where the sheet's status page form says so); `onOk` takes over the rest
// on OK; -1 from the sheet shows `textCannotLoad` (0: nothing).  Returns
// the sheet's result.
int RunDriverPanel(CControlPanel& panel, unsigned textCannotLoad, const std::function<void()>& onOk = {});
