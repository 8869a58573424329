// The control panel of the 6.8 drivers: a property sheet captioned with the
// model name (no Apply, no Help) with the calibration page (dialog 107) and
// the status page (dialog 7510), and for a driver that wants one a page of
// its own after them.
//
// The calibration page reads the limits and flags from the module's
// calibration expiration; its OK sets them in memory only ([CALIBRATION]
// is written when the library unloads).  The status page reads the raw
// status (ReadHead 89) every 5 s while communications are established and
// shows its digits, the system state, the profile state with the Calvento
// check box, and the serial number.  Every result but -1 (Cancel as well)
// hands the sheet's Calvento flag to the driver, or OK only where the
// driver's options say so.
#pragma once
#include <cstdint>

#include <plat/ui.h>

#include "V68Sheet.h"
#include "profile/LaterProfileClient.h"

namespace hubrix::v68 {

class CStatusPage;

// What differs between the drivers' status pages.
struct StatusPageOptions {
  // "Calibrated" only when positions 0 and 1 both read '1' (else position 0).
  bool calibratedNeedsBlack = false;
  unsigned textEmulating = 119;
  int serialControl = 1024;
  // Push buttons that send an operation while communicating and refresh:
  // control, operation (0 control: none).
  int buttons[2][2] = {{0, 0}, {0, 0}};
  // A page after the two (the sheet owns it); null: none.
  plat::ui::PropertyPage* (*makeExtraPage)() = nullptr;
  // A driver whose raw status is not the 16-digit form fills the status
  // fields itself from the raw status read; null: the digits are decoded.
  void (*decodeStatus)(CStatusPage& page, const char* raw) = nullptr;
  // The texts shown when the refresh timer cannot start at initialisation
  // and when the page becomes active.
  unsigned textTimerFailed = 136;
  unsigned textTimerFailedOnActivate = 1130;
  // The Calvento flag goes back to the driver after OK only (else after
  // any result but -1).
  bool calventoOnlyOnOk = false;
};

// The driver's options (kept by pointer: give them static storage).
void SetStatusPageOptions(const StatusPageOptions& options);

class CControlPanel;

class CStatusPage : public plat::ui::PropertyPage {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;
  static constexpr unsigned kTimerMs = 5000;

  CStatusPage(CControlPanel& panel, const StatusPageOptions& options);

  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id, int code) override;

  void Refresh();
  // The status fields from a raw status (the driver's decoding, else the
  // digits).
  void DecodeStatus(const char* raw);

 private:
  void StartTimer(unsigned failureText);
  void StopTimer();

  CControlPanel& m_panel;
  const StatusPageOptions& m_options;
  hubrix::later::CProfileClient m_profile;
};

class CControlPanel : public CPanelSheet {
 public:
  CControlPanel();
  CCalibrationPage m_calibrationPage;
  CStatusPage m_statusPage;
  std::unique_ptr<plat::ui::PropertyPage> m_extraPage;
};

// The ControlPanel export: the sheet, modal; its result (1 OK, 2 Cancel),
// -1 when it cannot run (after text 101) or another sheet is open (that
// one gets the focus).
int RunControlPanel();

}  // namespace hubrix::v68
