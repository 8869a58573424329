// The Brantle driver (reflectance only): defaults, the dispatcher, its
// calibration and connect check, the measurement with the UV-excluded floor,
// and its emulated instrument.
#include <cstring>
#include <iterator>
#include <optional>

#include <plat/rc.h>

#include "BrantleIds.h"
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "panel/StatusPage.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

using namespace hubrix::yarrix;

namespace {

constexpr char kBrantleStatus[] = "CRIIL";

// The calibration letter of the status word examined at the last connect.
char g_chCheckedCalibration = '\0';

constexpr StatusField kFields[] = {
    {IDC_BR_CALIBRATION, 0, -1, IDS_BR_CALIBRATED, {{'X', IDS_BR_UNCALIBRATED}}},
    {IDC_BR_MODE, 1, -1, IDS_BR_REFLECTANCE, {{'T', IDS_BR_TRANSMISSION}}},
    {IDC_BR_SPECULAR, 2, -1, IDS_BR_ERROR, {{'I', IDS_BR_INCLUDED}, {'E', IDS_BR_EXCLUDED}}},
    {IDC_BR_UV, 3, -1, IDS_BR_ERROR, {{'E', IDS_BR_EXCLUDED}, {'O', IDS_BR_EXCLUDED}, {'I', IDS_BR_INCLUDED}}},
    {IDC_BR_LENS, -1, -1, IDS_BR_LARGE, {}},
    {IDC_BR_APERTURE, -1, -1, IDS_BR_LARGE, {}},
};

const StatusPageForm kStatusPage = {
    .dialogId = IDD_BR_STATUS_PAGE,
    .fields = kFields,
    .fieldCount = static_cast<int>(std::size(kFields)),
    .decode = nullptr,
    .systemControl = IDC_BR_SYSTEM,
    .textEmulating = IDS_BR_EMULATING,
    .textFailure = IDS_BR_COMM_FAILURE,
    .textEstablished = IDS_BR_COMM_OK,
    .emulatingNeedsShowFlag = false,
    .timerMs = 5000,
    .textTimerFailed = IDS_BR_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_BR_TIMER_FAILED_2,
    .serialControl = IDC_BR_SERIAL,
    .calventoControl = IDC_BR_CALVENTO,
    .profileControl = IDC_BR_PROFILE,
    .textNoProfileObject = IDS_BR_CALVENTO_MISSING,
    .textNoProfile = IDS_BR_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_BR_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = false,
    .textCannotLoad = IDS_BR_PANEL_FAILED,
};

// ---- Emulation ------------------------------------------------------------------

char g_szEmulatedWord[kStatusLength + 1] = "CRIIL";

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_FAILED;
  char* word = g_szEmulatedWord;
  const char letter = command != nullptr ? command[0] : '\0';
  const char* answer = kBrantleStatus;
  auto setLetters = [word] {
    word[2] = stComm.bSCESupported ? 'E' : 'I';
    word[3] = stComm.nUVPosition != 0 ? 'O' : 'I';
  };
  if (letter == 'b' || letter == 'c' || letter == 's' || letter == 'm') {
    if (std::strlen(word) < kStatusLength) std::strcpy(word, letter == 'b' ? "BTIIL" : kBrantleStatus);
    if (letter == 'b') word[0] = 'B';
    if (letter == 'c') word[0] = 'C';
    setLetters();
    if (letter == 'm') {
      NextCannedMeasurement(word, reply, size);
      return RESULT_OK;
    }
    answer = word;
  } else if (letter == 'r') {
    answer = "H00000";
  }
  return EmulatedAnswer(reply, size, answer);
}

// ---- Calibration ------------------------------------------------------------

// 0 while the instrument stays calibrated with the lens of the summary (or
// the application asked to skip the check); else the summary is marked
// uncalibrated and the result is 1.
int CompareLensState() { return CompareCalibrationState(4); }

void StoreSummary() { StoreStatus(g_szStatusSummary, g_szRawStatus); }

// The calibration with its prompt (OK only): 0 when the instrument
// calibrated and the status read after it confirms it (still calibrated,
// the lens letter unchanged), else 1.
int RunCalibrationPrompt() {
  static const CalibrationForm form = {
      .reflectancePrompt = IDS_BR_PLACE_WHITE,
      .transmissionPrompt = IDS_BR_PLACE_PLAQUE,
      .retryQuestion = IDS_BR_NOT_CALIBRATED_ASK,
      .anyMode = true,
      .storeSummary = &StoreSummary,
      .confirm = &CompareLensState,
      .onCancel = nullptr,
      .remember = nullptr,
  };
  return hubrix::yarrix::RunCalibrationPrompt(form);
}

// Asks once while the instrument stays uncalibrated across connects.
void CheckStatusAtConnect(const char* word, bool force) {
  if ((Letter(word, 0) == 'X' || force) && (g_chCheckedCalibration != 'X' || force)) {
    if (MessageBoxById(IDS_BR_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) == IDYES) RunCalibrationPrompt();
  }
  g_chCheckedCalibration = Letter(word, 0);
}

// ---- Operations -----------------------------------------------------------------

int Initialize(char* text) {
  const int result = OpenConnection(text, &RefreshStatus);
  if (result != RESULT_OK) return result;
  StoreStatus(g_szStatusSummary, g_szMeasurementStatus);
  CheckStatusAtConnect(g_szStatusSummary, false);
  return RESULT_OK;
}

int SwitchMode(int mode, char* /*text*/) {
  if (!stComm.bCommunications) {
    stComm.nMode = mode;
    return RESULT_OK;
  }
  if ((stComm.nMode == 1) == (mode == 1)) return RESULT_OK;
  return SelectMode(mode, g_szRawStatus);
}

int Calibrate(char* text) {
  if (InTransmission() && !stComm.bTransmissionSupported) {
    MessageBoxById(IDS_BR_REFLECTANCE_ONLY, MB_OK);
    return RESULT_FAILED;  // nothing calibrated
  }
  const int result = RunCalibrationPrompt();
  CopyText(text, g_szStatusSummary);
  return result;
}

int Measure(double* data, char* text) {
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_BR_NOT_CALIBRATED, MB_OK);
    // 116 "The measurement has been halted.": refused while not calibrated;
    // nothing was measured and the caller's array is left as it was.
    return RESULT_MEASUREMENT_HALTED;
  }
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  char status[kStatusLength + 1] = {};
  const int result = MeasureSample(data, status, true);
  if (result == RESULT_OK) {
    StoreStatus(g_szMeasurementStatus, status);
    stComm.bCalibrated = status[0] != 'X' ? 1 : 0;
  } else if (result == RESULT_NOT_CALIBRATED) {
    CopyText(text, status);
    return result;
  }
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int PreMeasureCheck() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  if (stComm.bCalibrated) return RESULT_OK;
  if (MessageBoxById(IDS_BR_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES) return RESULT_FAILED;
  return RunCalibrationPrompt();
}

// What this member answers itself: the white calibration is its only one.
std::optional<int> OwnOperation(int operation, double* /*data*/, int* /*argument*/, char* text) {
  if (operation == COMM_WHITECAL) return Calibrate(text);
  return std::nullopt;
}

// The status-letter checks read the caller's status word; a null or short
// one leaves them to the raw status.
const char* CheckedStatus(const char* text) {
  return text != nullptr && strnlen(text, kStatusLength) == kStatusLength ? text : g_szRawStatus;
}

const Member kBrantle = {
    .firstNm = 360,
    .initialize = &Initialize,
    .readStatus = &RefreshStatus,
    .switchMode = &SwitchMode,
    .calibrate = &Calibrate,
    .measure = &Measure,
    .preMeasureCheck = &PreMeasureCheck,
    .compareCalibrationState = &CompareLensState,
    .checkedStatus = &CheckedStatus,
    .resetNeedsConnection = false,
    .beforeClose = nullptr,
    .own = &OwnOperation,
};

}  // namespace

// ---- Defaults -----------------------------------------------------------------

void SetInstrumentDefaults() {
  std::strcpy(g_szEmulatedWord, kBrantleStatus);
  ResetCannedMeasurements();
  SetFamilyDefaults("Brantle", 9, 360, kBrantleStatus, &EmulateReply, true);
  stComm.nGeometry = 1;
  stComm.bEmulationMode = 1;
  SetStatusPageForm(kStatusPage);
}

// ---- The dispatcher -------------------------------------------------------------

int ReadHead(int operation, double* data, int* argument, char* text) {
  const int result = Dispatch(kBrantle, operation, data, argument, text);
  if (Letter(g_szRawStatus, 4) == 'L') stComm.nVSAVMode = 0;
  return result;
}
