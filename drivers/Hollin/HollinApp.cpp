// The application object of the Hollin driver.
#include "Hollin.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(hollin::kModelName);
