// The calibration with its prompt, the check of the instrument's state after
// it and the calibration question at connect, as the family's members share
// them; each member hands over its texts and its own checks.
#include <plat/rc.h>

#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "settings/CalibrationExpiry.h"

namespace hubrix::yarrix {

int CompareCalibrationState(std::size_t position) {
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  // An instrument that says it is not calibrated is believed, whatever the
  // application asked to skip.
  if (g_szRawStatus[0] != 'X' &&
      (Letter(g_szRawStatus, position) == Letter(g_szStatusSummary, position) || stComm.nInitialization)) {
    return RESULT_OK;
  }
  g_szStatusSummary[0] = 'X';
  return RESULT_FAILED;
}

int RunCalibrationPrompt(const CalibrationForm& form) {
  const bool transmission = InTransmission();
  const unsigned prompt = transmission ? form.transmissionPrompt : form.reflectancePrompt;
  const int code = transmission ? COMM_CALIBRATE_TRANSMIT : COMM_CALIBRATE;
  bool stands = false;
  for (;;) {
    const int answer = MessageBoxById(prompt, (form.onCancel != nullptr ? MB_OKCANCEL : MB_OK) | MB_ICONINFORMATION);
    if (form.onCancel != nullptr && answer != IDOK) {
      form.onCancel();
      break;
    }
    if (SendCalibrationCommand(code, g_szRawStatus, form.anyMode) == RESULT_OK) {
      form.storeSummary();
      // The calibration stands only when the member's check confirms it and
      // the summary it leaves still says calibrated: a status that cannot be
      // read, or one that reports the instrument uncalibrated, refuses it.
      stands = form.confirm() == RESULT_OK && g_szStatusSummary[0] != 'X';
      if (stands) {
        if (form.remember != nullptr) form.remember();
      } else {
        g_szStatusSummary[0] = 'X';
        g_szRawStatus[0] = 'X';
      }
      break;
    }
    if (!stComm.bCommunications) break;
    // No one answering ends the retries: No is the default.
    if (MessageBoxById(form.retryQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      form.storeSummary();
      break;
    }
  }
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  // Only a calibration that stands starts a new expiry period: a cancelled or
  // refused one may leave an older calibrated letter in the summary.
  if (stands && stComm.bCalibrated) CCalibrationExpiry().Restart();
  return stands ? RESULT_OK : RESULT_FAILED;
}

void CheckStatusAtConnect(const ConnectCheck& check, char* remembered, const char* word, bool force) {
  auto compared = [&check](std::size_t p) { return (check.compared & (1u << p)) != 0; };
  if (Letter(word, 0) == 'X') {
    bool known = !force;
    for (std::size_t p = 0; p < kStatusLength; ++p) {
      if (compared(p) && remembered[p] != Letter(word, p)) known = false;
    }
    if (!known && check.positionsIllegal() == 0 && check.ask()) check.calibrate();
  }
  for (std::size_t p = 0; p < kStatusLength; ++p) {
    if (compared(p)) remembered[p] = Letter(word, p);
  }
}

}  // namespace hubrix::yarrix
