// The Tamberly driver module: its application object (plain diagnostics
// log), defaults, interface object and export variant.
#include "Gen3App.h"
#include "Gen3Exports.h"
#include "TamberlyModule.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"

HUBRIX_GEN3_DRIVER_APP("Tamberly", hubrix::gen3::AppLog::kPlain);

void SetDriverDefaults() { tamberly::SetTamberlyDefaults(); }

const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  static const ExportVariant variant = [] {
    ExportVariant v = hubrix::gen3::LoggedExportVariant();
    v.isConfiguredToProfile = &TamberlyIsConfiguredToProfile;
    return v;
  }();
  return variant;
}
