// The application object of the family members that keep the very-small-area
// and warning settings: besides MODE and HOLD_PORT_OPEN, the `MAIN` keys
// VSAV (nVSAVMode) and WARNINGS (nWarnings), read at load and written at
// unload (and when the driver stores them itself).
#pragma once
#include "settings/DriverApp.h"

namespace hubrix::yarrix {

class CVsavDriverApp : public CDriverApp {
 public:
  using CDriverApp::CDriverApp;
  void ExchangeModeSettings(bool store) override;
};

// Writes the `MAIN` mode keys of the module's application object now.
void StoreModeSettings();

}  // namespace hubrix::yarrix
