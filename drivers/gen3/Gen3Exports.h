// The third generation's side of the later export set
// (exports/LaterExports.h): lens and aperture selection answer 0 through
// the interface object's SetLensSize, with no traffic and no change to the
// state block; the profiling step writes its lines to the module's
// diagnostics log.
//
// The profiling step of a module on these variants makes its profile
// clients in the third generation's form (CProfileClient::Form::ThirdDriver).
//
// hubrix-gen3 defines TheExportVariant() as LoggedExportVariant() in an
// object file of its own; a driver whose profiling step logs nothing
// (Cresk) defines TheExportVariant() itself and returns
// UnloggedExportVariant().
#pragma once
#include "exports/LaterExports.h"

namespace hubrix::gen3 {

// SetLensSize and SetApertureSize: the driver's interface object's
// SetLensSize (0); 0 as well when the object cannot be made.
int SelectFixedOptics(int size);

// The profiling step's lines: TheDiagnosticsLog().Write / WriteValues.
void LogProfilingText(const char* text);
void LogProfilingValues(const double* values, int count);

const hubrix::later::ExportVariant& LoggedExportVariant();
const hubrix::later::ExportVariant& UnloggedExportVariant();

}  // namespace hubrix::gen3
