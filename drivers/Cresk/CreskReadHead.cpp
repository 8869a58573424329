// ReadHead: the Cresk module's dispatcher.  Discards the calibration when
// emulation was switched, connects first when needed and runs the operation.
#include <string>

#include <plat/ui.h>

#include "CreskModule.h"
#include "Gen3Log.h"
#include "Gen3Panel.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

using namespace cresk;

namespace {

// Settles the emulation mode and the connection before the switch, so an operation finds both
// decided. This variable remembers the mode of the last call, and a difference discards the
// calibration arrays. A connection result stays the return value unless the chosen operation sets
// its own, as calibration and measurement do.
int g_lastEmulation = 0;

CDiagnosticsLog& Log() { return hubrix::gen3::TheDiagnosticsLog(); }

}  // namespace

int ReadHead(int op, double* data, int* argument, char* status) {
  CDriverInterface driver;
  int result = 0;
  if (stComm.bEmulationMode != g_lastEmulation) {
    ClearArrays();
    g_lastEmulation = stComm.bEmulationMode;
  }
  // COMM_INIT connects in its own case, and COMM_CLOSE must not open a port just to close it.
  if (stComm.bEmulationMode == 0 && g_bConnected == 0 && op != COMM_INIT && op != COMM_CLOSE) {
    result = driver.Connect(status);
    // Records the mode Connect leaves behind; otherwise the next call would take it for a switch
    // and clear a calibration just made.
    g_lastEmulation = stComm.bEmulationMode;
  }

  switch (op) {
    case COMM_INIT:
      if (g_bConnected != 0) {
        // A repeated COMM_INIT only hands back the stored serial number, without connecting again.
        SetCallerStatus(status, stComm.szSerialNumber);
      } else {
        result = driver.Connect(status);
        g_lastEmulation = stComm.bEmulationMode;
      }
      break;
    case COMM_RESET: {
      std::string version;
      result = ResetAndIdentify(stComm.szSerialNumber, sizeof stComm.szSerialNumber, version);
      SetCallerStatus(status, stComm.szSerialNumber);
      Log().Write("COMM_RESET");
      Log().WriteRaw("Serial Number: ");
      Log().Write(stComm.szSerialNumber);
      break;
    }
    case COMM_STATUS:
      Log().Write("COMM_STATUS");
      BuildStatus(g_szInstrumentStatus);
      SetCallerStatus(status, g_szInstrumentStatus);
      Log().Write(g_szInstrumentStatus);
      Log().Write(g_szCalibrationStatus);
      break;
    case COMM_TRANSMIT:
    case COMM_REFLECT:
    case COMM_CALCHECK:
    case COMM_PREMEASCHECK:
      // Transmit sets mode 1 and reflect mode 0; the two check operations share the status work
      // but leave the mode alone.
      if (op == COMM_TRANSMIT) stComm.nMode = 1;
      if (op == COMM_REFLECT) stComm.nMode = 0;
      BuildStatus(g_szInstrumentStatus);
      BuildStatus(g_szCalibrationStatus);
      SetCallerStatus(status, g_szInstrumentStatus);
      break;
    case COMM_CALIBRATE:
    case COMM_WHITECAL: {
      [[maybe_unused]] plat::ui::WaitCursor wait;
      result = CalibrateTiles();
      // The caller gets the calibration status here, not the instrument status that most other
      // cases return.
      SetCallerStatus(status, g_szCalibrationStatus);
      Log().Write("COMM_WHITECAL");
      Log().Write(g_szCalibrationStatus);
      break;
    }
    case COMM_MEASURE:
      result = MeasureOperation(data, status);
      break;
    case COMM_CLOSE:
      DriverCommPort().Close();
      // Clearing this also makes the panel's Refresh report a communication failure and skip its
      // instrument reads.
      stComm.bCommunications = 0;
      break;
    case COMM_SET_INTERVAL:
      if (argument != nullptr) hubrix::gen3::SetWavelengthInterval(*argument);
      break;
    case COMM_STATUS_REFRESH:
    case COMM_INSTRSTATUS:
      BuildStatus(g_szInstrumentStatus);
      SetCallerStatus(status, g_szInstrumentStatus);
      break;
    case COMM_CALSTATUS:
      BuildStatus(g_szCalibrationStatus);
      SetCallerStatus(status, g_szCalibrationStatus);
      break;
    default:
      // An unknown operation returns 0 even when the connection attempt above failed.
      result = 0;
      break;
  }
  return result;
}
