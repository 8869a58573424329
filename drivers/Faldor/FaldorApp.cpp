// The application object of the Faldor family driver built as FALDOR_MODEL.
#include "Faldor.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(kModelName);
