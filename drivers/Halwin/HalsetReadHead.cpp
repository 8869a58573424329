// ReadHead: the Halset module's dispatcher.  Connects first when needed,
// traces each operation in the diagnostics log and runs it.
#include <cstring>

#include "Gen3Connect.h"
#include "Gen3Log.h"
#include "HalsetModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/DriverPort.h"

using namespace halset;

namespace {

// The log tag of an operation.
const char* Tag(int op) {
  // Several operations share a tag, so a log line does not always identify the number that was
  // passed: 88 is logged as COMM_REFLECT. COMM_PREMEASCHECK keeps its own tag although ReadHead
  // runs it in the same case as COMM_REFLECT.
  switch (op) {
    case COMM_INIT: return "COMM_INIT";
    case COMM_RESET: return "COMM_RESET";
    case COMM_STATUS: return "COMM_STATUS";
    case COMM_VERSION: return "COMM_VERSION";
    case COMM_TRANSMIT:
    case COMM_REFLECT:
    case COMM_CALCHECK:
    case 88: return "COMM_REFLECT";
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL: return "COMM_WHITECAL";
    case COMM_MEASURE: return "COMM_MEASURE";
    case COMM_CLOSE: return "COMM_CLOSE";
    case COMM_UVCHECK: return "COMM_UVCHECK";
    case COMM_COLDRESET: return "COMM_COLDRESET";
    case COMM_HEADSYNC: return "COMM_HEADSYNC";
    case COMM_TRIGGER: return "COMM_TRIGGER";
    case COMM_PREMEASCHECK: return "COMM_PREMEASCHECK";
    case COMM_INSTRSTATUS: return "COMM_INSTRSTATUS";
    case COMM_SET_APERTURE_SIZE: return "COMM_SET_APERTURE_SIZE";
    case COMM_SET_LENS_SIZE: return "COMM_SET_LENS_SIZE";
    default: return "UNSUPPORTED_COMMAND";
  }
}

}  // namespace

// The result starts as ConnectFirst's. Nothing returns early on a failure there, so the operation
// is logged and run all the same; a case that does not assign the result hands the connection's
// result on.
int ReadHead(int op, double* data, int* argument, char* status) {
  CDriverInterface driver;
  int result = hubrix::gen3::ConnectFirst(driver, op, status);

  hubrix::gen3::TheDiagnosticsLog().Write(Tag(op));
  switch (op) {
    case COMM_INIT:
      // An instrument already connected is not set up again; the caller gets the serial number the
      // connection stored.
      if (g_bConnected != 0)
        SetCallerStatus(status, stComm.szSerialNumber);
      else
        result = driver.Connect(status);
      break;
    case COMM_RESET:
      result = SetUpInstrument(status);
      break;
    case COMM_STATUS:
      // A failed register read leaves the global text untouched, so the caller then gets the last
      // known status beside the non-zero result.
      result = ReadInstrumentStatus(g_szInstrumentStatus);
      SetCallerStatus(status, g_szInstrumentStatus);
      break;
    case COMM_VERSION:
      result = ReadVersion(status);
      break;
    case COMM_TRANSMIT:
    case COMM_REFLECT:
    case COMM_CALCHECK:
    case 88:
    case COMM_PREMEASCHECK:
      SetCallerStatus(status, g_szCalibrationStatus);
      break;
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL:
      result = CalibrateOnInstrument(g_szCalibrationStatus);
      break;
    case COMM_MEASURE:
      result = MeasureOperation(data, status);
      break;
    case COMM_CLOSE:
      DriverCommPort().Close();
      break;
    // The result is an answer here, not an error code. The length test keeps status[3] inside the
    // text: "CRE1" gives 1, while "CREI", "CR" and null give 0.
    case COMM_UVCHECK:
      // The caller's own status text says whether the UV is included.
      result = status != nullptr && strnlen(status, 4) >= 4 && status[3] == '1' ? 1 : 0;
      break;
    case COMM_COLDRESET:
      // In emulation the set-up is skipped and the connection's result stands, unlike COMM_RESET,
      // which calls it in both modes.
      if (stComm.bEmulationMode == 0) result = SetUpInstrument(status);
      break;
    case COMM_HEADSYNC:
      break;
    case COMM_TRIGGER:
      result = TriggerOperation(argument, data, status);
      break;
    case COMM_SET_APERTURE_SIZE:
    case COMM_SET_LENS_SIZE:
      result = 0;
      break;
    case COMM_INSTRSTATUS:
    default:
      SetCallerStatus(status, g_szInstrumentStatus);
      // An unknown operation counts as done, even after a failed connection; COMM_INSTRSTATUS
      // keeps the connection's result.
      if (op != COMM_INSTRSTATUS) result = 0;
      break;
  }
  // Reached after every operation, because each case breaks instead of returning. A case that
  // returned directly would leave the mode set for the next call.
  stComm.nVSAVMode = 0;
  return result;
}
