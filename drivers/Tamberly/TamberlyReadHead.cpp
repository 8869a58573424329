// ReadHead: the Tamberly module's dispatcher.  Refreshes the status, connects
// first when needed and runs the operation.
#include "Gen3Connect.h"
#include "Gen3Panel.h"
#include "TamberlyModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

using namespace tamberly;

namespace {

bool Communicating() { return stComm.bCommunications == 1; }

}  // namespace

// Each operation starts with a status refresh and, if needed, a connection; result then holds the
// outcome of the last of these. Cases that do not assign result return that value, while others
// replace it with their own or with a yes/no answer.
int ReadHead(int op, double* data, int* argument, char* status) {
  FollowEmulation();
  CDriverInterface driver;
  int result = RefreshStatus();
  SetCallerStatus(status, g_szInstrumentStatus);
  // COMM_INIT connects in its own case and COMM_CLOSE needs no connection, so neither may trigger
  // one here.
  if (stComm.bEmulationMode == 0 && g_bConnected == 0 && op != COMM_INIT && op != COMM_CLOSE)
    result = driver.Connect(status);

  // Cases that give the caller another text set this to false; otherwise the instrument status
  // overwrites the buffer at the end.
  bool instrumentStatus = true;
  switch (op) {
    case COMM_INIT:
      if (g_bConnected != 0) {
        // When already connected, init only reports the stored serial number and does not connect
        // again.
        SetCallerStatus(status, stComm.szSerialNumber);
        instrumentStatus = false;
      } else {
        result = driver.Connect(status);
        instrumentStatus = false;
      }
      break;
    case COMM_RESET:
      result = 0;
      break;
    case COMM_STATUS:
      if (g_bConfiguredToProfile != 0) stComm.nLensSize = stComm.nApertureSize = 0;
      break;
    case COMM_VERSION: {
      std::string reply;
      result = Transact("", reply, kStatusReplyBytes, kRecordTimeoutMs);
      SetCallerStatus(status, reply.c_str());
      instrumentStatus = false;
      break;
    }
    case COMM_TRANSMIT:
    case COMM_REFLECT: {
      const int mode = op == COMM_TRANSMIT ? 1 : 0;
      if (Communicating()) {
        // The mode is switched only if it differs from the present one, but the status is
        // refreshed and copied in any case. Without communication the mode is merely noted and the
        // last calibration status is returned.
        if (stComm.nMode != mode) result = mode == 1 ? SetTransmission() : SetReflectance();
        RefreshStatus();
        CopyBoundedText(g_szCalibrationStatus, kStatusTextSize, g_szInstrumentStatus);
        if (mode == 1) g_szCalibrationStatus[3] = 'I';
      } else {
        stComm.nMode = mode;
      }
      SetCallerStatus(status, g_szCalibrationStatus);
      instrumentStatus = false;
      break;
    }
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
      // An earlier failure is passed on and no calibration starts.
      result = result != 0 ? result : CalibrateOperation(status);
      instrumentStatus = false;
      break;
    case COMM_MEASURE:
      result = MeasureOperation(data, status);
      instrumentStatus = false;
      break;
    case COMM_CLOSE:
      // The settings are exchanged while the port is still open.
      ExchangeSettings(true, true);
      DriverCommPort().Close();
      stComm.bCommunications = 0;
      break;
    case COMM_CALCHECK:
      // Refreshed again because a connection may have been made since the first refresh; 'X' at
      // position 0 then turns success into the not-calibrated code.
      result = RefreshStatus();
      if (result == 0 && g_szInstrumentStatus[0] == 'X') result = RESULT_NOT_CALIBRATED;
      break;
    case COMM_TRANSCHECK:
      // Here 1 and 0 mean yes and no, not an error code; COMM_UVCHECK answers in the same way.
      result = g_szInstrumentStatus[1] == 'T' ? 1 : 0;
      break;
    case COMM_UVCHECK:
      result = g_szInstrumentStatus[3] == 'O' ? 1 : 0;
      break;
    case COMM_COLDRESET: {
      std::string reply;
      result = Transact("", reply, kStatusReplyBytes, kShortTimeoutMs);
      // The checks run in order and the first failure stands: an echo means no instrument, and any
      // length other than six is a bad serial number. On failure the caller receives the
      // instrument status instead of the reply.
      if (result == 0 && IsEcho(reply)) result = RESULT_NO_INSTRUMENT;
      if (result == 0 && reply.size() != 6) result = RESULT_BAD_SERIAL;
      if (result == 0) {
        SetCallerStatus(status, reply.c_str());
        instrumentStatus = false;
      }
      break;
    }
    case COMM_HEADSYNC:
    case COMM_INSTRSTATUS:
      break;
    case COMM_SET_INTERVAL:
      if (argument != nullptr) hubrix::gen3::SetWavelengthInterval(*argument);
      break;
    case COMM_UV_INCLUDED:
    case COMM_UV_EXCLUDED:
      result = MoveMotor('2', op == COMM_UV_INCLUDED ? "0001" : "0000");
      RefreshStatus();
      break;
    case COMM_STATUS_REFRESH:
      result = CheckPositions(0);
      SetCallerStatus(status, g_szCalibrationStatus);
      instrumentStatus = false;
      break;
    case COMM_CALSTATUS:
      SetCallerStatus(status, g_szCalibrationStatus);
      instrumentStatus = false;
      break;
    case COMM_PREMEASCHECK:
      result = PreMeasurementCheck(result);
      break;
    case 122:
    case COMM_WHITECAL:
      RefreshStatus();
      break;
    default:
      // Unknown operations report success, even if the refresh or connection above failed.
      result = 0;
      break;
  }
  if (instrumentStatus) SetCallerStatus(status, g_szInstrumentStatus);
  return result;
}
