// The core's test instrument as a loadable driver module: its application
// object runs when the module loads and ends when it unloads.  A few exports
// let the tests look at the module's own state block.
#include "TestInstrument.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(kTestModel);

HUBRIX_EXPORT InstrumentDescriptor* CoreTest_Descriptor() { return &stComm; }

HUBRIX_EXPORT const char* CoreTest_IniPath() {
  return g_pDriverApp != nullptr ? g_pDriverApp->IniPath().c_str() : "";
}

HUBRIX_EXPORT int CoreTest_SetPort(const char* name) { return StorePortName(name) ? 0 : 1; }
