/*
 * Runs the status query, the summary and the calibration question on the driver's routines, or on
 * the module's own where a pointer is null. Results pass through g_szRawStatus and
 * g_szStatusSummary, which the callers share.
 */
#include "panel/StatusRoutines.h"

#include <plat/rc.h>

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "res/CorePanelIds.h"

namespace {

StatusRoutines g_routines{};

int QueryStatus() {
  if (g_routines.query != nullptr) return g_routines.query();
  char summary[kExportTextSize] = {};  // the module's summary; the raw status goes to g_szRawStatus
  return ReadHead(COMM_STATUS, nullptr, nullptr, summary);
}

int CalibrateWhite() {
  if (g_routines.calibrateWhite != nullptr) return g_routines.calibrateWhite();
  char text[kExportTextSize] = {};
  return ReadHead(COMM_WHITECAL, nullptr, nullptr, text);
}

}  // namespace

void SetStatusRoutines(const StatusRoutines& routines) { g_routines = routines; }

int RefreshStatus() {
  if (QueryStatus() != RESULT_OK) return 1;
  if (g_routines.summarize != nullptr) g_routines.summarize(g_szRawStatus, g_szStatusSummary);
  else SummarizeStatus(g_szRawStatus, g_szStatusSummary);
  return 0;
}

int CheckCalibrated() {
  if (QueryStatus() != RESULT_OK) return 1;
  if (g_szRawStatus[0] == '1') return 0;
  // This mark is what makes PreMeasureCheck ask when it is given this summary.
  g_szStatusSummary[0] = 'X';
  return 1;
}

int PreMeasureCheck(char* summary, int force) {
  if (summary == nullptr) return 0;
  int result = 1;
  if (summary[0] == 'X') {
    result = 0;
    // The tests run in this order, so a repeated 'X' without force returns 0 with no query and no
    // question.
    if ((g_chLastSummary != 'X' || force != 0) && RefreshStatus() == 0 &&
        MessageBoxById(g_routines.questionText != 0 ? g_routines.questionText : IDS_PANEL_NOT_CALIBRATED,
                       MB_YESNO | MB_ICONQUESTION) == IDYES) {
      CalibrateWhite();
      result = 1;
    }
  }
  // If summary is g_szStatusSummary, RefreshStatus may have rewritten it, and the refreshed letter
  // is the one remembered.
  g_chLastSummary = summary[0];
  return result;
}
