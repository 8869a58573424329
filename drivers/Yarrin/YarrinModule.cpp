// The Yarrin driver (near infrared, 760 nm to 1140 nm): defaults, the
// dispatcher, the status post-processing (lens to aperture size, the
// very-small-area mode), the validation after a calibration and the
// measurement.
#include <cstring>
#include <iterator>
#include <optional>

#include <plat/rc.h>

#include "Yarrin.h"
#include "YarrinIds.h"
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "panel/StatusPage.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

using namespace hubrix::yarrix;

namespace {

constexpr int kFirstNm = 760;

// Letters of the status word at the last connect check.
char g_szChecked[kStatusLength + 1] = {};
// Lens and specular letters at the last successful calibration.
char g_chCalibratedLens = '\0';
char g_chCalibratedSpecular = '\0';

constexpr StatusField kFields[] = {
    {IDC_YN_CALIBRATION, 0, -1, IDS_YN_CALIBRATED, {{'X', IDS_YN_UNCALIBRATED}}},
    {IDC_YN_MODE, 1, -1, IDS_YN_REFLECTANCE, {{'T', IDS_YN_TRANSMISSION}}},
    {IDC_YN_SPECULAR, 2, -1, IDS_YN_ERROR, {{'I', IDS_YN_INCLUDED}, {'E', IDS_YN_EXCLUDED}}},
    {IDC_YN_LENS, 4, -1, IDS_YN_ERROR, {{'L', IDS_YN_LARGE}, {'S', IDS_YN_SMALL}}},
};

const StatusPageForm kStatusPage = {
    .dialogId = IDD_YN_STATUS_PAGE,
    .fields = kFields,
    .fieldCount = static_cast<int>(std::size(kFields)),
    .decode = nullptr,
    .systemControl = IDC_YN_SYSTEM,
    .textEmulating = IDS_YN_EMULATING,
    .textFailure = IDS_YN_COMM_FAILURE,
    .textEstablished = IDS_YN_COMM_OK,
    .emulatingNeedsShowFlag = true,
    .timerMs = 5000,
    .textTimerFailed = IDS_YN_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_YN_TIMER_FAILED,
    .serialControl = IDC_YN_SERIAL,
    .calventoControl = IDC_YN_CALVENTO,
    .profileControl = IDC_YN_PROFILE,
    .textNoProfileObject = IDS_YN_CALVENTO_MISSING,
    .textNoProfile = IDS_YN_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_YN_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = false,
    .textCannotLoad = IDS_YN_PANEL_FAILED,
    .textNoMemory = IDS_YN_PANEL_NO_MEMORY,
};

// ---- Status -------------------------------------------------------------------

// The raw status into `target`: the lens letter gives the aperture size, a
// small lens under the very-small-area mode reads 'V'; bCalibrated follows
// the calibration letter.  Nothing happens while the raw status is empty.
void PostProcessStatus(char* target) {
  if (g_szRawStatus[0] == '\0') return;
  StoreStatus(target, g_szRawStatus);
  switch (Letter(g_szRawStatus, 4)) {
    case 'M':
      stComm.nApertureSize = 2;
      break;
    case 'S':
      if (stComm.nVSAVMode) {
        target[4] = 'V';
        stComm.nApertureSize = 1;
      } else {
        stComm.nApertureSize = 3;
      }
      break;
    default:
      stComm.nApertureSize = 0;
      break;
  }
  stComm.bCalibrated = g_szRawStatus[0] != 'X' ? 1 : 0;
}

// The family's status query with this driver's post-processing.
int ReadStatus() {
  const int result = RefreshStatus();
  if (result == RESULT_OK) PostProcessStatus(g_szMeasurementStatus);
  return result;
}

// ---- Calibration ------------------------------------------------------------

// Transmission only: the specular port must be closed and the SAV out.
int CheckCalibrationPositions(const char* status) {
  if (!InTransmission()) return 0;
  int illegal = 0;
  if (Letter(status, 2) == 'E') {
    MessageBoxById(IDS_YN_ILLEGAL_SPECULAR, MB_OK | MB_ICONERROR);
    illegal = 1;
  }
  if (Letter(status, 4) != 'L') {
    MessageBoxById(IDS_YN_ILLEGAL_LENS, MB_OK | MB_ICONERROR);
    illegal = 1;
  }
  return illegal;
}

bool AskToCalibrate() {
  const unsigned text = InTransmission() ? IDS_YN_ASK_TRANSMISSION : IDS_YN_ASK_REFLECTANCE;
  return MessageBoxById(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// After a calibration: 0 when the instrument's state fits it, else 1 (or 3 /
// 4 when the operator does not go on with a moved specular port).
int ValidateCalibrationState(bool warn) {
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  PostProcessStatus(g_szMeasurementStatus);
  const char* raw = g_szRawStatus;
  if (raw[0] == 'X') {
    g_szStatusSummary[0] = 'X';
    return RESULT_FAILED;
  }
  bool invalid = false;
  if (stComm.nInitialization == 1) {
    invalid = (Letter(raw, 3) == 'O' && stComm.nWarnings) ||
              (Letter(raw, 2) == 'E' && (raw[0] == 'C' || InTransmission())) ||
              (Letter(raw, 2) == 'I' && raw[0] == 'D') || (InTransmission() && Letter(raw, 4) != 'L');
  }
  if ((stComm.nVSAVMode && !stComm.bCalibrated) || invalid) {
    StoreStatus(g_szStatusSummary, raw);
    g_szStatusSummary[0] = 'X';
    stComm.nInitialization = 0;
    return RESULT_FAILED;
  }
  const char lens = Letter(g_szStatusSummary, 4);
  if (lens != Letter(raw, 4) || lens != Letter(g_szMeasurementStatus, 4)) return RESULT_FAILED;
  if (warn && stComm.nWarnings && Letter(raw, 2) != Letter(g_szStatusSummary, 2) && stComm.nInitialization == 0) {
    if (MessageBoxById(IDS_YN_SPECULAR_MOVED, MB_YESNO | MB_ICONQUESTION) != IDYES) return InTransmission() ? 4 : 3;
  }
  return RESULT_OK;
}

// 2 when a position forbids the transmission calibration just made, 6 when
// it stands, 1 when the status cannot be read.
int CheckTransmissionPositions() {
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  char word[kStatusLength + 1] = {};
  PostProcessStatus(word);
  if (!InTransmission()) return 6;
  return CheckCalibrationPositions(word) != 0 ? 2 : 6;
}

void StoreSummary() { PostProcessStatus(g_szStatusSummary); }

// After the calibration command: 0 when the validation confirms the state,
// or when its only doubt is cleared by the position check; then the summary
// takes the instrument's status once more.  The operator's No, an invalid
// state, a status the instrument reports uncalibrated or one that cannot be
// read refuse it.
int ConfirmCalibration() {
  const int validation = ValidateCalibrationState(true);
  if (validation != RESULT_OK) {
    const bool refused = validation == 3 || validation == 4 || g_szStatusSummary[0] == 'X';
    // The position check runs (and shows its boxes) whatever refused it.
    if (CheckTransmissionPositions() != 6 || refused) return RESULT_FAILED;
  }
  PostProcessStatus(g_szStatusSummary);
  return RESULT_OK;
}

void RememberPositions() {
  g_chCalibratedLens = Letter(g_szStatusSummary, 4);
  g_chCalibratedSpecular = Letter(g_szStatusSummary, 2);
}

int RunCalibrationPrompt() {
  static const CalibrationForm form = {
      .reflectancePrompt = IDS_YN_PLACE_WHITE,
      .transmissionPrompt = IDS_YN_PLACE_PLAQUE,
      .retryQuestion = IDS_YN_NOT_CALIBRATED_ASK,
      .anyMode = false,
      .storeSummary = &StoreSummary,
      .confirm = &ConfirmCalibration,
      .onCancel = nullptr,
      .remember = &RememberPositions,
  };
  return hubrix::yarrix::RunCalibrationPrompt(form);
}

int CheckPositionsOfMeasurement() { return CheckCalibrationPositions(g_szMeasurementStatus); }

void CheckStatusAtConnect(const char* word, bool force) {
  static const ConnectCheck check = {
      .compared = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 4,  // calibration, mode, specular, lens
      .positionsIllegal = &CheckPositionsOfMeasurement,
      .ask = &AskToCalibrate,
      .calibrate = &RunCalibrationPrompt,
  };
  hubrix::yarrix::CheckStatusAtConnect(check, g_szChecked, word, force);
}

// ---- Connection and modes ---------------------------------------------------

int SyncInstrumentMode() {
  int result = RESULT_OK;
  const int want = InTransmission() ? 1 : 0;
  const char letter = want == 1 ? 'T' : 'R';
  if (Letter(g_szRawStatus, 1) != letter) {
    result = SelectMode(want, nullptr);
    if (result == RESULT_OK) {
      g_szRawStatus[1] = letter;
      if (EmulationInForce()) nearinfrared::EmulateModeSwitch(want);
    }
  }
  PostProcessStatus(g_szMeasurementStatus);
  StoreStatus(g_szStatusSummary, g_szMeasurementStatus);
  return result;
}

int Initialize(char* text) {
  int result = OpenConnection(text, &ReadStatus);
  if (result != RESULT_OK) return result;
  result = SyncInstrumentMode();
  CheckStatusAtConnect(g_szStatusSummary, true);
  return result;
}

int SwitchMode(int mode, char* text) {
  int result = RESULT_OK;
  if (stComm.bCommunications) {
    if ((stComm.nMode == 1) != (mode == 1)) result = SelectMode(mode, g_szRawStatus);
    if (result == RESULT_OK) {
      result = ReadStatus();
      StoreStatus(g_szStatusSummary, g_szMeasurementStatus);
    }
  } else {
    stComm.nMode = mode;
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

int Calibrate(char* text) {
  int result;
  if (ReadStatus() != RESULT_OK) {
    result = RESULT_FAILED;
  } else if (CheckCalibrationPositions(g_szMeasurementStatus) != 0) {
    result = RESULT_FAILED;  // not calibrated: never reported as success
  } else {
    result = RunCalibrationPrompt();
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

int Measure(double* data, char* text) {
  if (g_bPromptForSample && stComm.nSpare3 == 0) MessageBoxById(IDS_YN_PLACE_SAMPLE, MB_OK);
  g_bPromptForSample = 0;
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_YN_NOT_CALIBRATED, MB_OK);
    CopyText(text, g_szMeasurementStatus);
    // 116 "The measurement has been halted.": refused while not calibrated;
    // nothing was measured and the caller's array is left as it was.
    return RESULT_MEASUREMENT_HALTED;
  }
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  const int result = MeasureSample(data, g_szRawStatus, false);
  PostProcessStatus(g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int PreMeasureCheck() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (ReadStatus() != RESULT_OK) return RESULT_FAILED;
  if (stComm.bCalibrated && Letter(g_szMeasurementStatus, 4) == g_chCalibratedLens &&
      Letter(g_szMeasurementStatus, 2) == g_chCalibratedSpecular) {
    return RESULT_OK;
  }
  if (CheckCalibrationPositions(g_szMeasurementStatus) != 0) return RESULT_FAILED;
  if (!AskToCalibrate()) return RESULT_FAILED;
  const int result = RunCalibrationPrompt();
  if (result == RESULT_OK) g_bPromptForSample = 1;
  return result;
}

// What this member answers itself: the calibration summary after a fresh
// status query, and an empty angle label.
std::optional<int> OwnOperation(int operation, double* /*data*/, int* /*argument*/, char* text) {
  switch (operation) {
    case COMM_CALSTATUS: {
      const int result = ReadStatus();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_ANGLELABEL:
      CopyText(text, " ");
      return RESULT_OK;
    default:
      return std::nullopt;
  }
}

// The port is let go as by the other family members; the [MAIN] settings
// are stored when the library unloads.
const Member kYarrin = {
    .firstNm = kFirstNm,
    .initialize = &Initialize,
    .readStatus = &ReadStatus,
    .switchMode = &SwitchMode,
    .calibrate = &Calibrate,
    .measure = &Measure,
    .preMeasureCheck = &PreMeasureCheck,
    .compareCalibrationState = nullptr,
    .checkedStatus = nullptr,
    .resetNeedsConnection = true,
    .beforeClose = nullptr,
    .own = &OwnOperation,
};

}  // namespace

// ---- Defaults -----------------------------------------------------------------

void SetInstrumentDefaults() {
  nearinfrared::ResetEmulation();
  SetFamilyDefaults("Yarrin", 17, kFirstNm, kInitialStatus, &nearinfrared::EmulateReply, true);
  stComm.nGeometry = 1;
  stComm.nOJReference = 9;
  stComm.nUVPosition = 1;
  stComm.bTransmissionSupported = 1;
  stComm.bSCISupported = 1;
  stComm.bEmulationMode = 1;  // a new INI starts emulated
  SetStatusPageForm(kStatusPage);
}

// ---- The dispatcher -------------------------------------------------------------

int ReadHead(int operation, double* data, int* argument, char* text) {
  return Dispatch(kYarrin, operation, data, argument, text);
}
