// The application object of the Kelrodd family driver built as KELRODD_MODEL.
#include "Kelrodd.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(kModelName);
