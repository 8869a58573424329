// The Kelrodd family's defaults, connection and dispatcher over the core's
// multi-angle module.
#include <cstring>

#include <plat/rc.h>

#include "Kelrodd.h"
#include "KelroddIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"

namespace am = hubrix::angles;

namespace kelrodd {

// Ties the family to the core's multi-angle module: SetInstrumentDefaults hands over the angle
// labels, the emulation routine and the form, and ReadHead turns an operation code into calls on
// that module. COMM_INIT probes the port, wakes the instrument, reads the serial number, refreshes
// the status and then offers a calibration; a failure before that offer ends the sequence with its
// own code. The routines share global state: g_szRawStatus holds the status flags,
// g_szStatusSummary the calibration text and g_nAttempts the retry count, which the wake-up lowers
// to 3 and then puts back to 5.
int ConnectInstrument() {
  g_nAttempts = 3;
  if (stComm.nSpare4 == 1) OpenConnectDialog(stComm.szInstrumentName);
  const int result = am::WakeInstrument(4);
  g_nAttempts = 5;
  // Tested ahead of the wake-up's own result, so a true value here gives RESULT_NO_RESPONSE even
  // when the instrument answered.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

namespace {

int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  result = am::QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  result = am::RefreshInstrumentStatus();
  if (result != RESULT_OK) return result;
  std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
  am::AskCalibration(g_szStatusSummary, true);  // its outcome is not reported
  return RESULT_OK;
}

// Runs a status-changing operation and hands out the calibration summary.
int WithSummary(int result, char* text) {
  // The operation already ran while the argument was being evaluated, so this copies the summary
  // it left behind, after a failure as well as after a success.
  am::CopyText(text, g_szStatusSummary);
  return result;
}

int Passed(int result) { return result == RESULT_OK ? RESULT_OK : RESULT_FAILED; }

}  // namespace
}  // namespace kelrodd

using namespace kelrodd;

void SetInstrumentDefaults() {
  const char* const labels[kAngles] = {kFirstAngleLabel, "45", "75", "110"};
  am::ApplyDefaults(kModelName, labels, &EmulateReply);
  am::Form form;  // the family's instrument is the module's reference
  form.textNotPossible = IDS_MEASUREMENT_NOT_POSSIBLE;
  am::SetForm(form);
}

int ReadHead(int operation, double* data, int* argument, char* text) {
  g_nAttempts = 5;
  ClearReply();
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
      return am::QuerySerialNumber(text);
    case COMM_STATUS: {
      const int result = am::RefreshInstrumentStatus();
      am::CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_VERSION: {
      const int result = SendCommand("v", 1, 2500);
      am::CopyText(text, g_szReply);
      return result;
    }
    case COMM_TRANSMIT:
      stComm.nMode = 1;
      return RESULT_OK;
    case COMM_REFLECT:
      stComm.nMode = 0;
      return RESULT_OK;
    case COMM_CALIBRATE:
      // COMM_TRANSMIT is accepted and stores 1 in nMode; the refusal comes here, and lasts until
      // nMode is 0 again.
      if (stComm.nMode != 0) {
        MessageBoxById(IDS_REFLECTANCE_ONLY, MB_OK);
        return RESULT_FAILED;  // nothing was calibrated
      }
      return WithSummary(am::Calibrate(true), text);
    case COMM_MEASURE:
      if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
      return am::MeasureOperation(data, text);
    case COMM_CLOSE:
      g_port.Close();
      return RESULT_OK;
    case COMM_CALCHECK:
      // Judged from the stored status line without asking the instrument: a line beginning "19"
      // passes here and fails COMM_BLACKCHECK, which looks at the second character.
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_BLACKCAL:
      return WithSummary(Passed(am::RunBlackCalibration()), text);
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_COLDRESET:
      return am::QueryInstrumentId(text);
    case COMM_HEADSYNC:
      return ConnectInstrument();
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS: {
      const int result = am::RefreshInstrumentStatus();
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return WithSummary(result, text);
    }
    case COMM_PREMEASCHECK:
      return am::PreMeasureOperation();
    case COMM_INSTRSTATUS: {
      // Lowered for this one query; the next ReadHead call starts at 5 again.
      g_nAttempts = 1;
      const int result = am::RefreshInstrumentStatus();
      am::CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_ERRORREPORT:
      return am::ReportInstrumentErrors();
    case COMM_ANGLELABEL:
      return am::AngleLabel(argument, text);
    case COMM_WHITECAL:
      return WithSummary(Passed(am::RunWhiteCalibration()), text);
    default:
      return RESULT_OK;
  }
}
