// The core's test instrument as a loadable driver module: its application
// object runs when the module loads and ends when it unloads.  A few exports
// let the tests look at the module's own state block.
#include <cstdlib>
#include <string>

#include "TestInstrument.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"

namespace {

// The application object notes its start and its end in a global defined
// after it and built by code, as a driver's page form or text is: the start
// must find it built and keep what it wrote, and the end must find it alive.
class CTestApp : public CDriverApp {
 public:
  using CDriverApp::CDriverApp;
  int InitInstance() override;
  int ExitInstance() override;
};

}  // namespace

HUBRIX_DRIVER_APP_CLASS(CTestApp, kTestModel);

namespace {

std::string g_startNote = std::string(kTestModel) + " built";

int CTestApp::InitInstance() {
  g_startNote += ", started";
  return CDriverApp::InitInstance();
}

int CTestApp::ExitInstance() {
  // Seen by the test after the module is gone.
  setenv("HUBRIX_TEST_END_NOTE", (g_startNote + ", ended").c_str(), 1);
  return CDriverApp::ExitInstance();
}

}  // namespace

HUBRIX_EXPORT InstrumentDescriptor* CoreTest_Descriptor() { return &stComm; }

HUBRIX_EXPORT const char* CoreTest_IniPath() {
  return g_pDriverApp != nullptr ? g_pDriverApp->IniPath().c_str() : "";
}

HUBRIX_EXPORT const char* CoreTest_StartNote() { return g_startNote.c_str(); }

HUBRIX_EXPORT int CoreTest_SetPort(const char* name) { return StorePortName(name) ? 0 : 1; }
