// The application object of the Sorvi driver built as SORVI_MODEL.
#include "Sorvi.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(sorvi::kModelName);
