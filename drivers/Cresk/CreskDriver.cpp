// The Cresk driver module: its application object (the log is opened by the
// defaults when the diagnostics switch is set), defaults, interface object
// and export variant (no profiling lines).
#include "CreskModule.h"
#include "Gen3App.h"
#include "Gen3Exports.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"

HUBRIX_GEN3_DRIVER_APP("Cresk", hubrix::gen3::AppLog::kNone);

void SetDriverDefaults() { cresk::SetCreskDefaults(); }

CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  return hubrix::gen3::UnloggedExportVariant();
}
