// The module's diagnostics log: one stamped-form CDiagnosticsLog per driver
// module, made at the first use and closed at unload.  Off until the
// application object's Init finds a file name in the registry.
#pragma once
#include "DiagnosticsLog.h"

namespace hubrix::gen3 {

CDiagnosticsLog& TheDiagnosticsLog();

}  // namespace hubrix::gen3
