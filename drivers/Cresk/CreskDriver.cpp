// The Cresk driver module: its application object (the log is opened by the
// defaults when the diagnostics switch is set), defaults, interface object,
// export variant (no profiling lines) and serial-number entry.
#include "CreskModule.h"
#include "Gen3App.h"
#include "Gen3Exports.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "serial/SerialNumberEntry.h"

HUBRIX_GEN3_DRIVER_APP("Cresk", hubrix::gen3::AppLog::kNone);

void SetDriverDefaults() { cresk::SetCreskDefaults(); }

HUBRIX_EXPORT_ENTER_SERIAL_NUMBER()

CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  return hubrix::gen3::UnloggedExportVariant();
}
