// A third-generation driver module reduced to what the framework's tests
// look at: an instrument that is there or not (TestSetInstrumentPresent),
// a measurement of nWavelengthCount fixed values, the connect rules, and a
// control panel holding the calibration page.
#include <plat/export.h>
#include <plat/ui.h>

#include "Gen3App.h"
#include "Gen3CalibrationPage.h"
#include "Gen3Connect.h"
#include "Gen3Interface.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "profile/LaterProfileClient.h"

// The module's application object comes from this macro. The kStamped argument selects the log
// form, where the 6.8 drivers' macro passes kNone.
HUBRIX_GEN3_DRIVER_APP("Gen3TestDriver", hubrix::gen3::AppLog::kStamped);

namespace {

// Zero at load, so Connect fails until a test stores a non-zero value through
// TestSetInstrumentPresent.
int g_present = 0;
// Counts attempts, successful or not. Nothing here resets it, so a test compares the count before
// and after a step.
int g_connects = 0;

class CDriverInterface : public hubrix::gen3::CInstrumentInterface {
 public:
  int ConfigurePort() override { return 0; }
  // The attempt is counted before the outcome is known. Success sets both the connected and the
  // communications flag and returns 0. Failure offers emulation and returns 2. The status text is
  // left untouched in both cases.
  int Connect(char* /*status*/) override {
    ++g_connects;
    hubrix::gen3::BeginConnect();
    if (g_present != 0) {
      g_bConnected = 1;
      stComm.bCommunications = 1;
      return 0;
    }
    hubrix::gen3::OfferEmulation();
    return 2;
  }
};

}  // namespace

void SetDriverDefaults() {
  SetLaterDefaults("Gen3TestDriver");
  // Set after SetLaterDefaults so that 21 stands whatever the shared defaults put there.
  stComm.nCalventoID = 21;
}

void ExchangeInstrumentSettings(bool store) {
  hubrix::later::CMainSection main;
  main.ExchangeInt("MODE", stComm.nMode, store);
  hubrix::gen3::ExchangeHoldPortOpen(main, store);
}

// The caller owns the object and must delete it.
CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  CDriverInterface driver;
  // This result is what operations without a case of their own return. Cases 0 and 8 replace it.
  int result = hubrix::gen3::ConnectFirst(driver, operation, text);
  switch (operation) {
    case 0:
      result = driver.Connect(text);
      break;
    case 8:
      if (data != nullptr) {
        // Value i is 0.10 + 0.01 * i, so index 3 gives 0.13. The second bound stops at 40 values
        // even when nWavelengthCount is larger, so a buffer of 40 doubles is enough.
        for (int i = 0; i < stComm.nWavelengthCount && i < 40; ++i) data[i] = 0.10 + 0.01 * i;
      }
      result = 0;
      break;
    default:
      break;
  }
  return result;
}

HUBRIX_EXPORT int ControlPanel() {
  // Declared before the sheet, which keeps a pointer to it, so the page is destroyed after the
  // sheet.
  hubrix::gen3::CCalibrationPage page;
  plat::ui::PropertySheet sheet("Gen3TestDriver");
  sheet.AddPage(&page);
  return static_cast<int>(sheet.DoModal());
}

// ---- For the tests only --------------------------------------------------------

HUBRIX_EXPORT InstrumentDescriptorEx* TestStateBlock() { return &stComm; }
HUBRIX_EXPORT void TestSetInstrumentPresent(int present) { g_present = present; }
HUBRIX_EXPORT int TestConnectCount() { return g_connects; }
HUBRIX_EXPORT int TestMustConnectFirst(int operation) { return hubrix::gen3::MustConnectFirst(operation) ? 1 : 0; }
HUBRIX_EXPORT void TestLoadExpiration() { TheCalibrationExpiration().Load(stComm.szSerialNumber); }
HUBRIX_EXPORT void TestRestartCalibration() { TheCalibrationExpiration().Restart(); }
// Hands out the address of the live flag, so a test can set the state as well as read it.
HUBRIX_EXPORT int* TestConnectedFlag() { return &g_bConnected; }
HUBRIX_EXPORT int* TestConfiguredToProfileFlag() { return &g_bConfiguredToProfile; }
// The form of the profiling step's clients.
HUBRIX_EXPORT int TestProfileClientForm() { return static_cast<int>(hubrix::later::TheExportVariant().profileForm); }
