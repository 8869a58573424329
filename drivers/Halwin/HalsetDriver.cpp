// The driver module of one Halset model: its application object, defaults
// and interface object.
#include "HalsetModule.h"
#include "app/DriverApp.h"
#include "exports/LaterExports.h"

HUBRIX_LATER_DRIVER_APP(HALSET_MODEL_NAME);

void SetDriverDefaults() { halset::SetHalsetDefaults(); }

CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }
