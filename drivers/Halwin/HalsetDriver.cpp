// The driver module of one Halset model: its application object (with the
// time-stamped diagnostics log), defaults, [MAIN] keys and interface object.
#include "Gen3App.h"
#include "HalsetModule.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"

HUBRIX_GEN3_DRIVER_APP(HALSET_MODEL_NAME, hubrix::gen3::AppLog::kStamped);

void SetDriverDefaults() { halset::SetHalsetDefaults(); }

void ExchangeInstrumentSettings(bool store) {
  hubrix::later::CMainSection main;
  main.ExchangeInt("MODE", stComm.nMode, store);
  hubrix::gen3::ExchangeHoldPortOpen(main, store);
}

CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }
