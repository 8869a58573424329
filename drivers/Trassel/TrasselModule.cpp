// The Trassel instrument module: its defaults, the connection and the
// dispatcher over the shared multi-angle module.
#include <cstring>

#include <plat/rc.h>

#include "Trassel.h"
#include "TrasselIds.h"
#include "angles/AngleModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "res/CorePanelIds.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP("Trassel");

namespace am = hubrix::angles;

namespace {

constexpr char kModel[] = "Trassel";

// The angle page with this driver's own text numbers.
StatusPageForm g_statusPage = kAngleStatusPage;

// Connect: the wake-up and the serial number, with the connect dialog
// spanning both; then the status and the calibration question.
int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  // Opened only after the port probe passed, so a failed probe returns without a dialog to close.
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModel);
  result = am::WakeInstrument(4);
  if (result == RESULT_OK) result = am::QuerySerialNumber(text);
  // Runs before the result is looked at, so the dialog is closed on failure as well. A nonzero
  // answer overrides the result, even a successful wake-up.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  if (result != RESULT_OK) return result;
  // Set once the serial number has come and before the status is read, so a failed status read
  // returns an error with the line still marked as communicating.
  stComm.bCommunications = 1;
  result = am::RefreshInstrumentStatus();
  if (result != RESULT_OK) return result;
  std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
  // The outcome is not looked at: the connection succeeds even when the operator declines to
  // calibrate.
  am::AskCalibration(g_szStatusSummary, false);
  return RESULT_OK;
}

// The operation passed as an argument has finished before the body runs, so the copied summary is
// the one it left, whether it succeeded or not.
int WithSummary(int result, char* text) {
  am::CopyText(text, g_szStatusSummary);
  return result;
}

// Folds each failure into RESULT_FAILED; callers do not see which one it was.
int Passed(int result) { return result == RESULT_OK ? RESULT_OK : RESULT_FAILED; }

}  // namespace

// Fills the descriptor, then hands the shared angle module a form describing this instrument's
// commands and replies. The common defaults go first, because the assignments after them must win.
void SetInstrumentDefaults() {
  static constexpr const char* kLabels[am::kAngles] = {"25", "45", "75", "110"};
  am::ApplyDefaults(kModel, kLabels, &EmulateTrasselReply);
  // The check operations read this text without asking the instrument, so until a status line
  // arrives they answer from these characters.
  std::strcpy(g_szRawStatus, "1101000000000000");
  stComm.nDriverRevision = 10;
  stComm.nUploadMode = 0;
  stComm.nDownloadMode = 0;
  stComm.nUVPosition = 0;
  stComm.nTriggerMode = 3;
  stComm.nStatusLength = 72;
  stComm.bTransmissionSupported = 0;
  stComm.bReflectanceTransmissionSupported = 0;

  am::Form form;
  form.statusFromOnlyLine = true;
  // T417 fits; a six-character number such as T41700 is refused as a bad serial number.
  form.serialLength = 4;
  // "S" answers its status line three times; the poll and the status read
  // after a calibration take the first, so nothing of the reply is left for
  // the next one.
  form.statusLines = 3;
  form.pollReadsFirstLine = true;
  form.calibrationLines = 1;
  form.calibrationStatusLines = 3;
  form.calibrationSetsMeasurementStatus = true;
  form.versionProbe = am::Form::VersionProbe::kNone;
  form.measureCommand = "1\r";
  // A block is a status line, 40 values at six to a line (seven lines) and a closing #, nine lines
  // in all; three blocks make 27.
  form.measureLines = 27;
  form.measureQuietMs = 15000;
  form.measureAttempts = 3;
  form.measureBlocks = 3;
  form.tokensLookedAt = 128;
  form.checkBlackAndFlash = true;
  form.measureTextIsStatusLine = true;
  form.remoteLines = 27;
  form.remoteQuietMs = 32000;
  form.textCalibratePosition = IDS_TRASSEL_CALIBRATE_POSITION;
  form.textPlaceSample = IDS_TRASSEL_PLACE_SAMPLE;
  form.textNotCalibrated = IDS_TRASSEL_NOT_CALIBRATED;
  form.textNotPossible = IDS_TRASSEL_NOT_POSSIBLE;
  am::SetForm(form);

  g_statusPage.textEmulating = IDS_TRASSEL_EMULATING;
  g_statusPage.textTimerFailed = IDS_TRASSEL_TIMER_FAILED;
  // The page lists its own angles, beginning with 15, rather than the labels above, which begin
  // with 25.
  g_statusPage.angleItems = kListedAngleItems;
  SetStatusPageForm(g_statusPage);
}

int ReadHead(int operation, double* data, int* argument, char* text) {
  // Set again for each operation, so the single attempt chosen by COMM_INSTRSTATUS does not carry
  // over to the next.
  g_nAttempts = 5;
  ClearReply();
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
    case COMM_HEADSYNC:
      return am::QuerySerialNumber(text);
    case COMM_STATUS: {
      const int result = am::RefreshInstrumentStatus();
      // Copied on failure too; the text is then whatever status was last stored.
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
      // Transmission can be selected without complaint, and the refusal comes only here, before
      // anything is sent.
      if (stComm.nMode != 0 && !stComm.bTransmissionSupported) {
        MessageBoxById(IDS_TRASSEL_REFLECTANCE_ONLY, MB_OK);
        return RESULT_FAILED;  // nothing was calibrated
      }
      return WithSummary(am::Calibrate(true), text);
    case COMM_MEASURE:
      return am::MeasureOperation(data, text);
    case COMM_CLOSE: {
      // The setting is stored before the port is closed, and the communication flag is cleared
      // whatever Close answers.
      StoreBaudRateSetting();
      const int result = g_port.Close();
      stComm.bCommunications = 0;
      return result;
    }
    case COMM_CALCHECK:
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_BLACKCAL:
      return WithSummary(Passed(am::RunBlackCalibration()), text);
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_UVCHECK:
      // Answers 1 for yes and 0 for no instead of a result code. The length test keeps a short
      // status line from being read past its end.
      return std::strlen(g_szRawStatus) > 4 && g_szRawStatus[4] == '1' ? 1 : 0;
    case COMM_COLDRESET:
      return am::QueryInstrumentId(text);
    case COMM_TRIGGER: {
      const int result = am::RemoteMeasure(data, nullptr);
      // Only a good measurement renews the summary; after a failure the text repeats the earlier
      // one.
      if (result == RESULT_OK) SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
      am::CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS: {
      const int result = am::RefreshInstrumentStatus();
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return WithSummary(result, text);
    }
    case COMM_PREMEASCHECK:
      return am::PreMeasureOperation();
    case COMM_INSTRSTATUS: {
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
      // An unknown operation succeeds without doing anything, so a caller cannot learn from the
      // result that it is not handled.
      return RESULT_OK;
  }
}
