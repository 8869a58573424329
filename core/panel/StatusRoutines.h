// The status routines that drivers with the common status page share: the
// status refresh, the calibration check and the pre-measure check.  They run
// on the driver's own status query, summary decoder and white calibration,
// which the driver hands over once with SetStatusRoutines.
#pragma once

struct StatusRoutines {
  // The instrument's status query: 0 on success, with g_szRawStatus holding
  // the raw status.  Null: the module's own status query,
  // ReadHead(COMM_STATUS), with the attempts the module makes for it (not the
  // status page's single attempt); the module keeps the raw status in
  // g_szRawStatus.  A module whose COMM_STATUS itself calls RefreshStatus
  // gives its query here instead.
  int (*query)();
  // Decodes a raw status into a six-letter summary (7 bytes).  Null:
  // SummarizeStatus.
  void (*summarize)(const char* rawStatus, char* summary);
  // The white calibration (its result is not examined here).  Null: the
  // module's white calibration, ReadHead(COMM_WHITECAL) (not the white and
  // black calibration of COMM_CALIBRATE).
  int (*calibrateWhite)();
  // The string-table id of PreMeasureCheck's question.  0: text 120.
  unsigned questionText = 0;
};

void SetStatusRoutines(const StatusRoutines& routines);

// Runs the status query; 1 when it failed, else decodes the raw status into
// g_szStatusSummary and returns 0.
int RefreshStatus();
// Runs the status query; 1 when it failed; 0 when raw status character 0 is
// '1'; otherwise sets summary letter 0 to 'X' and returns 1.
int CheckCalibrated();
// True when the summary does not say "not calibrated" ('X' first).  With 'X'
// the operator is asked (text 120, Yes and No) whether to calibrate, unless
// the previous call saw 'X' as well and `force` is clear, or the status
// refresh fails; Yes runs the white calibration and gives true.  A driver
// whose question has another id names it in StatusRoutines::questionText.
int PreMeasureCheck(char* summary, int force);
