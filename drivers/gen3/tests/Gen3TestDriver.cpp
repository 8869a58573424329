// A third-generation driver module reduced to what the framework's tests
// look at.
#include "Gen3Interface.h"
#include "app/DriverApp.h"
#include "exports/InstrumentDescriptorEx.h"

HUBRIX_LATER_DRIVER_APP("Gen3TestDriver");

void SetDriverDefaults() { SetLaterDefaults("Gen3TestDriver"); }
