/*
 * Extends the later framework's application object with the driver's own settings keys, an
 * optional diagnostics log started at construction, and a shared helper for the hold-open setting.
 */
#include "Gen3App.h"

#include <string>

#include "Gen3Log.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/DriverPort.h"

namespace hubrix::gen3 {

CDriverApp::CDriverApp(const char* modelName, AppLog log) : hubrix::later::CDriverApp(modelName) {
  if (log == AppLog::kNone) return;
  SetDiagnosticsLogForm(log == AppLog::kStamped ? CDiagnosticsLog::Form::kStamped : CDiagnosticsLog::Form::kPlain);
  TheDiagnosticsLog().Init(("Spectrophotometers\\" + ModelName()).c_str());
}

void CDriverApp::ExchangeInstrumentSettings(bool store) { ::ExchangeInstrumentSettings(store); }

void CDriverApp::Unload() {
  // Otherwise the later framework's unload stores them with the port keys.
  if (g_bConfiguredToProfile != 0) ExchangeInstrumentSettings(true);
  hubrix::later::CDriverApp::Unload();
}

void ExchangeHoldPortOpen(CSettingsSection& main, bool store) {
  main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
  // Only loading passes the flag on to the port object; storing writes the key from stComm and
  // leaves the port as it is.
  if (!store) DriverCommPort().SetHoldOpen(stComm.bHoldPortOpen != 0);
}

}  // namespace hubrix::gen3
