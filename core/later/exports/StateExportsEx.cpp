// The later drivers' exports that read and write the state block and nothing
// else, from the bodies both generations share, and the link anchor that
// makes every later driver module carry them.
#include <cstdio>
#include <string>

#include "app/DriverApp.h"
#include "exports/DriverCodes.h"
#include "exports/LaterExports.h"
#include "exports/InstrumentDescriptorEx.h"
#include "settings/PortSettingForms.h"
#include "settings/SettingsSection.h"
#include "text/TextHelpers.h"

namespace {

bool DriverSettingsOpen() { return hubrix::later::g_pLaterDriverApp != nullptr; }

// The port name (at most 19 characters) into szPort and, while the settings
// are open, into MAIN PORT.  False when refused: nothing changes.
bool StoreExportPortName(const char* name) {
  if (!SetBoundedText(stComm.szPort, name)) return false;
  if (DriverSettingsOpen()) {
    CSettingsSection main("MAIN");
    main.ExchangeString("PORT", stComm.szPort, true);
  }
  return true;
}

}  // namespace

#include "exports/StateAccessorExports.inc"

// One export of each export object of the framework, so that a driver linked
// with --undefined=hubrix_later_driver_exports carries them all out of the
// static library.
extern "C" __attribute__((used)) const void* const hubrix_later_driver_exports[] = {
    reinterpret_cast<const void*>(&GetWavelengthCount),   // StateExportsEx.cpp
    reinterpret_cast<const void*>(&PerformMeasurement),   // LaterExports.cpp
};
