// The application object of the Kelmor family driver built as KELMOR_MODEL:
// the `MAIN` mode keys of the family in place of the core's.
#include "Kelmor.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/SettingsSection.h"

namespace {

class CKelmorApp : public CDriverApp {
 public:
  using CDriverApp::CDriverApp;
  void ExchangeModeSettings(bool store) override {
    CSettingsSection main("MAIN");
    if constexpr (!kKelmark) main.ExchangeInt("VSAV", stComm.nVSAVMode, store);
    main.ExchangeInt("WARNINGS", stComm.nWarnings, store);
    main.ExchangeInt("MODE", stComm.nMode, store);
    main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
  }
};

}  // namespace

HUBRIX_DRIVER_APP_CLASS(CKelmorApp, kModelName);
