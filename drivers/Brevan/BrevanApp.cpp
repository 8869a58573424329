// The application object of the Brevan driver: its mode settings are the
// `MAIN` key HOLD_PORT_OPEN alone.
#include "Brevan.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/SettingsSection.h"

namespace brevan {
namespace {

class CBrevanApp : public CDriverApp {
 public:
  using CDriverApp::CDriverApp;
  void ExchangeModeSettings(bool store) override {
    CSettingsSection main("MAIN");
    main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
  }
};

}  // namespace
}  // namespace brevan

HUBRIX_DRIVER_APP_CLASS(brevan::CBrevanApp, brevan::kModelName);
