// The module's diagnostics log: one CDiagnosticsLog per driver module, made
// at the first use and closed at unload.  Off until a file name is set (the
// application object's Init from the registry, or the driver's Open).
#pragma once
#include "DiagnosticsLog.h"

namespace hubrix::gen3 {

// The module's log; stamped unless the driver chose the plain form first.
CDiagnosticsLog& TheDiagnosticsLog();
// Chooses the form of the module's log (before its first use; a log already
// made is replaced by an empty one of that form).
void SetDiagnosticsLogForm(CDiagnosticsLog::Form form);

}  // namespace hubrix::gen3
