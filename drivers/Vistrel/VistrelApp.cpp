// The application object of the Vistrel driver.
#include "Vistrel.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(vistrel::kModelName);
