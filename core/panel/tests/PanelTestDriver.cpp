// The test instrument as a loadable driver module with the core's whole
// export set.  One more export lets the tests look at its state block.
#include "PanelTestInstrument.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/StatusPage.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(paneltest::kModel);

// The multi-angle family's status page (a driver chooses it once).
[[maybe_unused]] const bool kAngleFormChosen = (SetStatusPageForm(kAngleStatusPage), true);

HUBRIX_EXPORT InstrumentDescriptor* PanelTest_Descriptor() { return &stComm; }
