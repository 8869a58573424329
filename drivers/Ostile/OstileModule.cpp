// The Ostile instrument module: its defaults, the connection with the
// firmware check, and the dispatcher over the shared multi-angle module.
#include <cstring>

#include <plat/rc.h>

#include "Ostile.h"
#include "OstileIds.h"
#include "angles/AngleModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/ControlPanel.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP("Ostile");

namespace am = hubrix::angles;

namespace {

constexpr char kModel[] = "Ostile";

// The firmware decides whether the instrument takes a work list.
int CheckFirmware() {
  const int result = SendCommand("v", 1, 2500);
  if (result != RESULT_OK) {
    // The defaults start with the flag at 1, so a version query that fails has to clear it.
    stComm.bWorklistSupported = 0;
    return result;
  }
  int numbers[3];
  am::FirmwareNumbers(g_szReply, numbers);
  // Newer than 0.0.32 in any of the three numbers. "M0.0.33-A" passes on 33 > 32 and "M1.0.05-B"
  // on its first number, while "M0.0.32-A" gets 0.
  stComm.bWorklistSupported = numbers[2] > 32 || numbers[1] > 0 || numbers[0] > 0 ? 1 : 0;
  return RESULT_OK;
}

// Connects in a fixed order: wake-up, serial number, firmware, status, then the calibration
// question. `text` receives the serial number. The first step that fails ends the connection with
// its own result, except that the connect dialog can override it.
int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModel);
  SendCommand("v", 1, 2500);  // the wake-up; its reply is not examined
  result = am::QuerySerialNumber(text);
  // The dialog is closed before the serial number's result is looked at, so it does not stay open
  // after a failure. When the call returns true, that result is replaced by RESULT_NO_RESPONSE.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  if (result != RESULT_OK) return result;
  result = CheckFirmware();
  if (result != RESULT_OK) return result;
  // Set only once the serial number and the firmware version have both been read.
  stComm.bCommunications = 1;
  result = am::RefreshInstrumentStatus();
  if (result != RESULT_OK) return result;
  std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
  // What comes of the question is not examined here: the connection counts as made even when no
  // calibration follows.
  am::AskCalibration(g_szStatusSummary, true);
  return RESULT_OK;
}

// An exchange whose reply goes to the caller's text: 111 on any failure,
// the text written only on success.
int Exchange(const char* command, int lines, char* text) {
  if (SendCommand(command, lines, 15000) != RESULT_OK) return RESULT_REQUEST_FAILED;
  am::CopyText(text, g_szReply);
  return RESULT_OK;
}

int StoredSample(const char* command, double* data, char* text) {
  // One line for the sample's name and 160 for its values.
  if (SendCommand(command, 161, 15000) != RESULT_OK) return RESULT_REQUEST_FAILED;
  return ParseStoredSample(data, text, g_szReply);
}

// Folds the slow-character result of SendText into the general failure, so callers see only
// success or RESULT_REQUEST_FAILED.
int TextOperation(char letter, const char* text) {
  return SendText(letter, text) == RESULT_OK ? RESULT_OK : RESULT_REQUEST_FAILED;
}

// Unlike Exchange, this writes the text on failure too. Callers put the operation in the first
// argument and a status buffer in the last; the buffer is read in here, after the operation has
// finished, so the text is the fresh one.
int WithText(int result, char* text, const char* source) {
  am::CopyText(text, source);
  return result;
}

int Passed(int result) { return result == RESULT_OK ? RESULT_OK : RESULT_FAILED; }

// The operations before which the instrument is woken with "v".
bool WakesFirst(int operation) {
  // Of the operations given by number in Dispatch, 42 and 45 are absent here and go out without
  // the wake-up.
  switch (operation) {
    case 1: case 2: case 4: case 5: case 8: case 29: case 32: case 37: case 39: case 41: case 43:
    case 44: case 46: case 47: case 48: case 78: case 79: case 80: case 81: case 82: case 85:
      return true;
    default:
      return false;
  }
}

int Dispatch(int operation, double* data, int* argument, char* text) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
    case COMM_HEADSYNC:
      return am::QuerySerialNumber(nullptr);
    case COMM_STATUS:
      return WithText(am::RefreshInstrumentStatus(), text, g_szMeasurementStatus);
    case COMM_VERSION: {
      const int result = SendCommand("v", 1, 2500);
      return WithText(result, text, g_szReply);
    }
    case COMM_CALIBRATE:
      return WithText(am::Calibrate(true), text, g_szStatusSummary);
    case COMM_MEASURE:
      return am::MeasureOperation(data, text);
    case COMM_CLOSE: {
      const int result = g_port.Close();
      // Cleared whatever Close returned, so a failed close also ends the connection.
      stComm.bCommunications = 0;
      return result;
    }
    case COMM_CALCHECK:
      // This check and the next send nothing themselves: they judge the status line last stored,
      // by its first and second characters.
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_BLACKCAL:
      return WithText(Passed(am::RunBlackCalibration()), text, g_szStatusSummary);
    case COMM_WHITECAL:
      return WithText(Passed(am::RunWhiteCalibration()), text, g_szStatusSummary);
    case COMM_COLDRESET:
      return am::QueryInstrumentId(nullptr);
    case COMM_TRIGGER: {
      const int result = am::RemoteMeasure(data, nullptr);
      // Only a successful measurement renews the summary; after a failure the text shows the one
      // from before.
      if (result == RESULT_OK) SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
      return WithText(result, text, g_szMeasurementStatus);
    }
    case 39: return Exchange("X", 1, text);
    case 41: return Exchange("Y", 1, text);
    case 42: return StoredSample("n", data, text);
    case 43: return StoredSample("W", data, text);
    case 44: return StoredSample("U", data, text);
    // No reply lines are asked for, and the caller's text is not written.
    case 45: return Exchange("Z", 0, nullptr);
    case 46: return Exchange("K", 1, text);
    case 47: return TextOperation('O', text);
    case 48: return TextOperation('Q', text);
    case 78: return TextOperation('L', text);
    case 79: return TextOperation('I', text);
    case 80:
      ClearReply();
      return Exchange("E", 1, text);
    case 81: return Exchange("H\r", 1, text);
    case 82: return Exchange("J\r", 1, text);
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
      return WithText(am::RefreshInstrumentStatus(), text, g_szStatusSummary);
    case COMM_PREMEASCHECK:
      return WithText(am::PreMeasureOperation(), text, g_szStatusSummary);
    case COMM_MEASSTATUS:
      return WithText(RESULT_OK, text, g_szMeasurementStatus);
    case COMM_INSTRSTATUS: {
      // Overrides the five attempts set by ReadHead; the next ReadHead call sets them back to
      // five.
      g_nAttempts = 1;
      return WithText(am::RefreshInstrumentStatus(), text, g_szRawStatus);
    }
    case COMM_ERRORREPORT:
      return am::ReportInstrumentErrors();
    case COMM_ANGLELABEL:
      return am::AngleLabel(argument, text);
    default:
      // An operation without a case succeeds without any exchange of its own, which is how
      // COMM_TRANSMIT gets RESULT_OK here.
      return RESULT_OK;
  }
}

}  // namespace

void SetInstrumentDefaults() {
  static constexpr const char* kLabels[am::kAngles] = {"20", "45", "75", "110"};
  // The shared defaults go in first, so that the Ostile's own values below stand over them.
  am::ApplyDefaults(kModel, kLabels, &EmulateOstileReply);
  stComm.szInstrumentName[0] = '\0';  // the instrument's name is not reported
  stComm.nDriverRevision = 13;
  stComm.nUploadMode = 3;
  stComm.nDownloadMode = 3;
  stComm.nUVPosition = 0;
  stComm.nTriggerMode = 1;
  stComm.nStatusLength = 73;
  // Holds until CheckFirmware decides from the version, when the instrument is connected.
  stComm.bWorklistSupported = 1;
  stComm.bTransmissionSupported = 0;
  stComm.bReflectanceTransmissionSupported = 0;

  // The switches that fit the shared multi-angle module to this instrument. They start from the
  // values of am::Form, so only the differing ones are named.
  am::Form form;
  form.statusFromOnlyLine = true;
  form.versionBeforeCalibration = true;
  form.blackOnlyInReflectance = true;
  form.whiteSetsCalibrated = true;
  form.calibrationSetsMeasurementStatus = true;
  form.versionProbe = am::Form::VersionProbe::kRequired;
  form.measureAttempts = 3;
  form.checkBlackAndFlash = true;
  form.textCalibratePosition = IDS_OSTILE_CALIBRATE_POSITION;
  form.textPlaceSample = IDS_OSTILE_PLACE_SAMPLE;
  form.textNotCalibrated = IDS_OSTILE_NOT_CALIBRATED;
  form.textNotPossible = IDS_OSTILE_NOT_POSSIBLE;
  am::SetForm(form);
  // Built once, on the first call, as a copy of the shared page with its own list of items; being
  // static, it stays alive after this function returns.
  static const StatusPageForm statusPage = [] {
    StatusPageForm page = kAngleStatusPage;
    page.angleItems = kListedAngleItems;
    return page;
  }();
  SetStatusPageForm(statusPage);
  SetControlPanelExtraPage(&MakeWorklistPage);
}

// The entry for every operation: it sets the attempts, empties the reply, wakes the instrument
// where needed and hands over to Dispatch. The worklist page comes through here as well.
int ReadHead(int operation, double* data, int* argument, char* text) {
  g_nAttempts = 5;
  ClearReply();
  if (WakesFirst(operation)) {
    SendCommand("v", 1, 2500);  // its reply and result are not used
    // Drops the version text, so that the operation does not start with it as its reply.
    ClearReply();
  }
  const int result = Dispatch(operation, data, argument, text);
  // Operations 78 to 80 leave the mode as it was; any other, such as 81, sets it to 0 afterwards,
  // whether it succeeded or not.
  if (operation < 78 || operation > 80) stComm.nMode = 0;
  return result;
}
