// The Tamberly driver module: its application object (plain diagnostics
// log), defaults, interface object, export variant and serial-number entry.
#include "Gen3App.h"
#include "Gen3Exports.h"
#include "TamberlyModule.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "serial/SerialNumberEntry.h"

HUBRIX_GEN3_DRIVER_APP("Tamberly", hubrix::gen3::AppLog::kPlain);

void SetDriverDefaults() { tamberly::SetTamberlyDefaults(); }

HUBRIX_EXPORT_ENTER_SERIAL_NUMBER()

const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  static const ExportVariant variant = [] {
    ExportVariant v = hubrix::gen3::LoggedExportVariant();
    v.isConfiguredToProfile = &TamberlyIsConfiguredToProfile;
    return v;
  }();
  return variant;
}
