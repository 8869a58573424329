/*
 * Runs a property sheet over the connection record and keeps its status page current. A repeating
 * timer and a click on the profiling box both end in the same refresh, which asks the instrument
 * for its version only while the record reports communications. The sheet works on its own copy of
 * the profiling choice, filled from the record before it runs and written back afterwards, so the
 * status page changes the copy and not the record.
 */
#include "HalsetPanel.h"

#include <cstdio>
#include <string>

#include <plat/rc.h>

#include "exports/DriverCodes.h"
#include "res/CorePanelIds.h"
#include "HalsetModule.h"
#include "HalsetResourceIds.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "Gen3Panel.h"

namespace {

// Labels of the lens and aperture fields, which these instruments do not have.
constexpr int kLensLabel = 1039;
constexpr int kApertureLabel = 2032;

}  // namespace

CStatusPage::CStatusPage(CControlPanel& sheet) : plat::ui::PropertyPage(IDD_STATUS_PAGE), m_sheet(sheet) {}

bool CStatusPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  SetWindowText(halset::kModelName);
  // Must come before Refresh, which picks the profiling line and enables the box by what this load
  // found for the connected serial number.
  m_profile.Load(m_sheet.m_pComm->szSerialNumber);
  for (int id : {IDC_STATUS_LENS, IDC_STATUS_APERTURE, kLensLabel, kApertureLabel})
    if (plat::ui::Control* c = GetDlgItem(id)) c->ShowWindow(false);
  CheckDlgButton(IDC_STATUS_CALVENTO, m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
  Refresh();
  // Without the timer the page still shows what the Refresh above read, and a click on the box
  // still refreshes it. Only the periodic update is lost, so the failure is reported and the
  // dialog goes on.
  if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxById(IDS_HALSET_TIMER_FAILED, MB_OK | MB_ICONEXCLAMATION);
  return true;
}

bool CStatusPage::OnKillActive() {
  KillTimer(kTimerId);
  return plat::ui::PropertyPage::OnKillActive();
}

void CStatusPage::OnTimer(std::uintptr_t id) {
  if (id == kTimerId) Refresh();
}

bool CStatusPage::OnCommand(int id, int code) {
  if (id == IDC_STATUS_CALVENTO) {
    // Reduces the box's state to exactly 0 or 1.
    m_sheet.m_bCalventoEnabled = IsDlgButtonChecked(IDC_STATUS_CALVENTO) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CStatusPage::Refresh() {
  const InstrumentDescriptorEx& comm = *m_sheet.m_pComm;
  unsigned system = IDS_PANEL_COMM_FAILURE;
  // Without communications ReadHead is not called: the version and the fixed texts keep what they
  // held, and the system line shows the failure text chosen above.
  if (comm.bCommunications == 1) {
    char version[kReadHeadTextSize] = {};
    const int result = ReadHead(COMM_VERSION, nullptr, nullptr, version);
    if (result == 0) {
      SetDlgItemText(1032, version);
      SetDlgItemText(IDC_STATUS_CALIBRATION, LoadDriverText(IDS_PANEL_CALIBRATED));
      SetDlgItemText(IDC_STATUS_MODE, LoadDriverText(IDS_PANEL_REFLECTANCE));
      SetDlgItemText(IDC_STATUS_SPECULAR, LoadDriverText(IDS_PANEL_EXCLUDED));
      SetDlgItemText(IDC_STATUS_UV, LoadDriverText(IDS_PANEL_INCLUDED));
      SetDlgItemText(IDC_STATUS_LENS, "");
      SetDlgItemText(IDC_STATUS_APERTURE, "");
    }
    // Emulation is tested first and hides a failed version read: result 2 shows the emulation text
    // when bEmulationMode is set, the failure text when it is 0.
    system = comm.bEmulationMode != 0 ? IDS_HALSET_EMULATING
             : result != 0            ? IDS_PANEL_COMM_FAILURE
                                      : IDS_PANEL_COMM_OK;
  }
  SetDlgItemText(IDC_STATUS_SYSTEM, LoadDriverText(system));

  plat::ui::Control* box = GetDlgItem(IDC_STATUS_CALVENTO);
  std::string line;
  // The box can be used only with a loaded profile. The other two cases clear the tick but leave
  // m_bCalventoEnabled alone, so the operator's choice is still the one written back.
  if (!m_profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_STATUS_CALVENTO, 0);
    line = LoadDriverText(IDS_CALVENTO_MISSING);
  } else if (m_profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    CheckDlgButton(IDC_STATUS_CALVENTO, m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
    line = m_sheet.m_bCalventoEnabled != 0 ? LoadDriverText(IDS_CALVENTO_ENABLED)
                                           : std::string("Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_STATUS_CALVENTO, 0);
    const std::string format = LoadDriverText(IDS_CALVENTO_NO_PROFILE);
    const std::size_t at = format.find("%s");
    // Only the first mark is replaced, and a text without one is shown as it stands. In "No %s
    // here" the mark is at 3: the first 3 characters, the serial number, then the text from 5 on.
    line = at == std::string::npos ? format
                                   : format.substr(0, at) + comm.szSerialNumber + format.substr(at + 2);
  }
  SetDlgItemText(IDC_STATUS_PROFILE, line);
  // The serial number the connection read (asking the instrument again
  // would run its whole set-up on every refresh).
  SetDlgItemText(IDC_STATUS_SERIAL, comm.szSerialNumber);
}

// The status page receives the sheet while it is still being constructed. That works because the
// page's constructor only binds the reference; it first reads the sheet's members in OnInitDialog.
CControlPanel::CControlPanel() : plat::ui::PropertySheet(halset::kModelName), m_statusPage(*this) {
  SetTitle(halset::kModelName);
  flags() &= ~plat::ui::kPshHasHelp;
  flags() |= plat::ui::kPshNoApplyNow;
  AddPage(&m_statusPage);
  AddPage(&m_calibrationPage);
}

// The profiling choice goes back after OK and Cancel alike.
int RunHalsetControlPanel() {
  return hubrix::gen3::RunControlPanel<CControlPanel>(
      IDS_PANEL_LOAD_FAILED, [](CControlPanel& sheet) { sheet.m_bCalventoEnabled = stComm.bCalventoEnabled; },
      [](CControlPanel& sheet, int) { stComm.bCalventoEnabled = sheet.m_bCalventoEnabled; });
}

HUBRIX_EXPORT int ControlPanel() { return RunHalsetControlPanel(); }
