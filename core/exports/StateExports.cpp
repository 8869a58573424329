// The exports that keep the module's bookkeeping and read or write the state
// block without instrument traffic.
#include <cstdio>
#include <cstring>
#include <string>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/PortSettingForms.h"
#include "settings/SettingsSection.h"

namespace {

// The settings of section MAIN are written while the application object exists.
bool DriverSettingsOpen() { return g_pDriverApp != nullptr; }

// SetPort's store: szPort and MAIN PORT (settings/DriverApp.h).
bool StoreExportPortName(const char* name) { return StorePortName(name); }

}  // namespace

#include "exports/StateAccessorExports.inc"

// The communications flag as it was set.
HUBRIX_EXPORT int GetCommunications() { return stComm.bCommunications; }

HUBRIX_EXPORT int EnableCalvento() {
  stComm.bCalventoEnabled = 1;
  return RESULT_OK;
}
HUBRIX_EXPORT int DisableCalvento() {
  stComm.bCalventoEnabled = 0;
  return RESULT_OK;
}
