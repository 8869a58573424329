// A second-generation driver module.  The same source is built once per
// model; GEN2_MODEL names it (the model's profile identifier and serial
// prefix come from the models' table).
#include <new>

#include <plat/export.h>

#include "Gen2.h"
#include "Line.h"
#include "app/DriverApp.h"
#include "exports/DriverCodes.h"
#include "exports/LaterExports.h"
#include "../panel/ControlPanel.h"  // the line's panel, not the driver core's
#include "serial/SerialNumberEntry.h"

#ifndef GEN2_MODEL
#error "GEN2_MODEL names the model this module is built for"
#endif

HUBRIX_LATER_DRIVER_APP(GEN2_MODEL);

void SetDriverDefaults() {
  const gen2::ModelInfo* model = gen2::FindModel(GEN2_MODEL);
  if (model != nullptr) gen2::SetLineDefaults(*model);
}

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text) {
  return gen2::ReadHead(operation, data, argument, text);
}

CInstrumentInterface* CreateDriverInterface() { return new (std::nothrow) gen2::CDriverInterface; }

HUBRIX_EXPORT int ControlPanel() { return gen2::RunControlPanel(); }

HUBRIX_EXPORT int AdjustUVChannels(double* data) { return gen2::AdjustUVChannels(data); }

HUBRIX_EXPORT int EnterSerialNumber(char* serial, const char* model, const char* prefix) {
  return RunSerialNumberEntry(serial, model, prefix);
}

HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE()

namespace hubrix::later {

// The second generation selects lens and aperture through the instrument
// and writes no log lines.
const ExportVariant& TheExportVariant() {
  static const ExportVariant variant = [] {
    ExportVariant v;
    v.selectLens = gen2::SelectLens;
    v.selectAperture = gen2::SelectAperture;
    return v;
  }();
  return variant;
}

}  // namespace hubrix::later
