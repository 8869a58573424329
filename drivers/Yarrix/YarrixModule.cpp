// The Yarrix driver: defaults, the dispatcher and its calibration prompts,
// position checks and the measurement.
#include <cstring>
#include <iterator>

#include <plat/rc.h>

#include "Yarrix.h"
#include "YarrixFamily.h"
#include "YarrixIds.h"
#include "VsavDriverApp.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "panel/StatusPage.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

using namespace hubrix::yarrix;

namespace {

// Letters of the status word at the last connect check.
char g_szChecked[kStatusLength + 1] = {};
// The lens letter at the last successful calibration.
char g_chCalibratedLens = '\0';

constexpr StatusField kFields[] = {
    {IDC_YX_CALIBRATION, 0, -1, IDS_YX_CALIBRATED, {{'X', IDS_YX_UNCALIBRATED}}},
    {IDC_YX_MODE, 1, -1, IDS_YX_REFLECTANCE, {{'T', IDS_YX_TRANSMISSION}}},
    {IDC_YX_SPECULAR, 2, -1, IDS_YX_ERROR, {{'I', IDS_YX_INCLUDED}, {'E', IDS_YX_EXCLUDED}}},
    {IDC_YX_UV, 3, -1, IDS_YX_ERROR, {{'I', IDS_YX_INCLUDED}, {'O', IDS_YX_EXCLUDED}}},
    {IDC_YX_LENS, 4, -1, IDS_YX_ERROR, {{'L', IDS_YX_LARGE}, {'S', IDS_YX_SMALL}}},
};

const StatusPageForm kStatusPage = {
    .dialogId = IDD_YX_STATUS_PAGE,
    .fields = kFields,
    .fieldCount = static_cast<int>(std::size(kFields)),
    .decode = nullptr,
    .systemControl = IDC_YX_SYSTEM,
    .textEmulating = IDS_YX_EMULATING,
    .textFailure = IDS_YX_COMM_FAILURE,
    .textEstablished = IDS_YX_COMM_OK,
    .emulatingNeedsShowFlag = false,
    .timerMs = 5000,
    .textTimerFailed = IDS_YX_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_YX_TIMER_FAILED_2,
    .serialControl = IDC_YX_SERIAL,
    .calventoControl = IDC_YX_CALVENTO,
    .profileControl = IDC_YX_PROFILE,
    .textNoProfileObject = IDS_YX_CALVENTO_MISSING,
    .textNoProfile = IDS_YX_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_YX_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = false,
    .textCannotLoad = IDS_YX_PANEL_FAILED,
    .calventoOnlyOnOk = true,
};

// ---- Calibration ------------------------------------------------------------

// 0 when the instrument stays calibrated with the summary's UV letter (or
// the application asked to skip the check); else the summary is marked
// uncalibrated and the result is 1.
int CompareUvState() { return CompareCalibrationState(3); }

// 1 (after the error boxes) when a position forbids calibrating in this mode.
int CheckCalibrationPositions() {
  const char* status = g_szMeasurementStatus;
  int illegal = 0;
  if (!InTransmission()) {
    if (Letter(status, 3) == 'O') {
      MessageBoxById(IDS_YX_ILLEGAL_UV, MB_OK | MB_ICONERROR);
      illegal = 1;
    }
    return illegal;
  }
  if (Letter(status, 2) == 'E') {
    MessageBoxById(IDS_YX_ILLEGAL_SPECULAR, MB_OK | MB_ICONERROR);
    illegal = 1;
  }
  if (Letter(status, 3) == 'O') {
    MessageBoxById(IDS_YX_ILLEGAL_UV, MB_OK | MB_ICONERROR);
    illegal = 1;
  }
  if (Letter(status, 4) != 'L') {
    MessageBoxById(IDS_YX_ILLEGAL_LENS, MB_OK | MB_ICONERROR);
    illegal = 1;
  }
  return illegal;
}

bool AskToCalibrate() {
  const unsigned text = InTransmission() ? IDS_YX_ASK_TRANSMISSION : IDS_YX_ASK_REFLECTANCE;
  return MessageBoxById(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void StoreSummary() { StoreStatus(g_szStatusSummary, g_szRawStatus); }
void RememberLens() { g_chCalibratedLens = Letter(g_szStatusSummary, 4); }
// Cancel at the prompt: the summary is marked when the state moved on.
void CompareAfterCancel() { CompareUvState(); }

// The calibration with its prompt (OK and Cancel): 0 when the instrument
// calibrated and the status read after it confirms it (still calibrated,
// the UV letter unchanged), else 1.
int RunCalibrationPrompt() {
  static const CalibrationForm form = {
      .reflectancePrompt = IDS_YX_PLACE_WHITE,
      .transmissionPrompt = IDS_YX_PLACE_PLAQUE,
      .retryQuestion = IDS_YX_NOT_CALIBRATED_ASK,
      .anyMode = false,
      .storeSummary = &StoreSummary,
      .confirm = &CompareUvState,
      .onCancel = &CompareAfterCancel,
      .remember = &RememberLens,
  };
  return hubrix::yarrix::RunCalibrationPrompt(form);
}

void CheckStatusAtConnect(const char* word, bool force) {
  static const ConnectCheck check = {
      .compared = 1u << 0 | 1u << 1 | 1u << 4,  // calibration, mode, lens
      .positionsIllegal = &CheckCalibrationPositions,
      .ask = &AskToCalibrate,
      .calibrate = &RunCalibrationPrompt,
  };
  hubrix::yarrix::CheckStatusAtConnect(check, g_szChecked, word, force);
}

// ---- Connection and modes ---------------------------------------------------

int SyncInstrumentMode() {
  int result = RESULT_OK;
  const char instrument = Letter(g_szRawStatus, 1);
  if (InTransmission() && instrument != 'T') {
    result = SelectMode(1, nullptr);
    if (result == RESULT_OK) g_szRawStatus[1] = 'T';
  } else if (!InTransmission() && instrument != 'R') {
    result = SelectMode(0, nullptr);
    if (result == RESULT_OK) g_szRawStatus[1] = 'R';
  }
  StoreStatus(g_szStatusSummary, g_szRawStatus);
  StoreStatus(g_szMeasurementStatus, g_szRawStatus);
  return result;
}

int Initialize(char* text) {
  int result = OpenConnection(text, &RefreshStatus);
  if (result != RESULT_OK) return result;
  result = SyncInstrumentMode();
  CheckStatusAtConnect(g_szStatusSummary, true);
  return result;
}

// COMM_TRANSMIT (mode 1) and COMM_REFLECT (mode 0).
int SwitchMode(int mode, char* text) {
  int result = RESULT_OK;
  if (stComm.bCommunications) {
    if ((stComm.nMode == 1) != (mode == 1)) result = SelectMode(mode, g_szRawStatus);
    if (result == RESULT_OK) {
      result = RefreshStatus();
      StoreStatus(g_szStatusSummary, g_szMeasurementStatus);
      if (std::strlen(g_szStatusSummary) > 3) g_szStatusSummary[3] = 'I';
    }
  } else {
    stComm.nMode = mode;
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

int Calibrate(char* text) {
  int result;
  if (RefreshStatus() != RESULT_OK) {
    result = RESULT_FAILED;
  } else if (CheckCalibrationPositions() != 0) {
    result = RESULT_FAILED;  // not calibrated: never reported as success
  } else {
    result = RunCalibrationPrompt();
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

int Measure(double* data, char* text) {
  if (g_bPromptForSample && stComm.nSpare3 == 0) MessageBoxById(IDS_YX_PLACE_SAMPLE, MB_OK);
  g_bPromptForSample = 0;
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_YX_NOT_CALIBRATED, MB_OK);
    CopyText(text, g_szMeasurementStatus);
    // 116 "The measurement has been halted.": refused while not calibrated;
    // nothing was measured and the caller's array is left as it was.
    return RESULT_MEASUREMENT_HALTED;
  }
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  const int result = MeasureSample(data, g_szRawStatus, false);
  StoreStatus(g_szMeasurementStatus, g_szRawStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int PreMeasureCheck() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  if (stComm.bCalibrated && Letter(g_szMeasurementStatus, 4) == g_chCalibratedLens) return RESULT_OK;
  if (CheckCalibrationPositions() != 0) return RESULT_FAILED;
  if (!AskToCalibrate()) return RESULT_FAILED;
  const int result = RunCalibrationPrompt();
  if (result == RESULT_OK) g_bPromptForSample = 1;
  return result;
}

// COMM_CLOSE keeps the [MAIN] settings before the port goes.
void BeforeClose() { StoreModeSettings(); }

const Member kYarrix = {
    .firstNm = 360,
    .initialize = &Initialize,
    .readStatus = &RefreshStatus,
    .switchMode = &SwitchMode,
    .calibrate = &Calibrate,
    .measure = &Measure,
    .preMeasureCheck = &PreMeasureCheck,
    .compareCalibrationState = &CompareUvState,
    .checkedStatus = nullptr,
    .resetNeedsConnection = true,
    .beforeClose = &BeforeClose,
    .own = nullptr,
};

}  // namespace

// ---- Defaults -----------------------------------------------------------------

void SetInstrumentDefaults() {
  reference::ResetEmulation();
  SetFamilyDefaults("Yarrix", 13, 360, kInitialStatus, &reference::EmulateReply, false);
  stComm.bTransmissionSupported = 1;
  stComm.bSCISupported = 1;
  SetStatusPageForm(kStatusPage);
}

// ---- The dispatcher -------------------------------------------------------------

int ReadHead(int operation, double* data, int* argument, char* text) {
  return Dispatch(kYarrix, operation, data, argument, text);
}
