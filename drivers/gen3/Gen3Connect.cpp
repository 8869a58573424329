/*
 * Decides from the operation number and two shared flags, connected and emulating, whether a
 * driver has to connect before its work, and supplies the first and last steps of that connect.
 */
#include "Gen3Connect.h"

#include <plat/rc.h>

#include "app/DriverApp.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"

namespace hubrix::gen3 {

bool MustConnectFirst(int operation) {
  return operation != kOperationInitialize && operation != kOperationNoConnect && g_bConnected == 0 &&
         stComm.bEmulationMode == 0;
}

int ConnectFirst(CInstrumentInterface& driver, int operation, char* status) {
  return MustConnectFirst(operation) ? driver.Connect(status) : 0;
}

void BeginConnect() {
  OpenCommMutex();
  g_bConnected = 0;
}

bool OfferEmulation() {
  // No question is asked when either flag is set. A connected driver outside emulation gets false,
  // which here does not mean failure.
  if (g_bConnected != 0 || stComm.bEmulationMode != 0) return stComm.bEmulationMode != 0;
  if (MessageBoxText("Unable to communicate with spectrophotometer.  Do you want to enable emulation mode?",
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return false;
  hubrix::later::EnableEmulationForThisLoad();
  return true;
}

}  // namespace hubrix::gen3
