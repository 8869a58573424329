/*
 * Both extra settings pass through the `MAIN` section ahead of the base class's own exchange,
 * `store` choosing the direction; the free function does nothing without an application object.
 */
#include "VsavDriverApp.h"

#include "exports/InstrumentDescriptor.h"
#include "settings/SettingsSection.h"

namespace hubrix::yarrix {

void CVsavDriverApp::ExchangeModeSettings(bool store) {
  CSettingsSection main("MAIN");
  main.ExchangeInt("VSAV", stComm.nVSAVMode, store);
  main.ExchangeInt("WARNINGS", stComm.nWarnings, store);
  CDriverApp::ExchangeModeSettings(store);
}

void StoreModeSettings() {
  if (g_pDriverApp != nullptr) g_pDriverApp->ExchangeModeSettings(true);
}

}  // namespace hubrix::yarrix
