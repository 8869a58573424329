// The Brantle driver's application object (MAIN keys MODE and HOLD_PORT_OPEN).
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP("Brantle");
