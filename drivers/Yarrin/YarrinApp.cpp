// The Yarrin driver's application object, with the VSAV and WARNINGS keys.
#include "VsavDriverApp.h"

HUBRIX_DRIVER_APP_CLASS(hubrix::yarrix::CVsavDriverApp, "Yarrin");
