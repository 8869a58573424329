/*
 * Shows the state of the instrument in a modal dialog and lets the user turn profile use on or
 * off. RunStatusDialog claims the shared panel slot, gives the dialog a copy of the flag in
 * stComm, and copies the flag back when the dialog ends. OnInitDialog loads the profile before the
 * first Refresh, because RefreshProfile picks its text by the profile's state. After that the
 * timer and clicks on the check box lead to Refresh, which queries the instrument through ReadHead
 * and rewrites the controls.
 */
#include "StatusDlg.h"

#include <memory>
#include <new>

#include <plat/rc.h>

#include "Pomfret.h"
#include "PomfretIds.h"
#include "exports/DriverCodes.h"
#include "panel/MessageBox.h"
#include "panel/PanelSlot.h"

namespace {

constexpr std::size_t kStatusRoom = 512;

}  // namespace

CStatusDlg::CStatusDlg(InstrumentDescriptor* descriptor, std::string version, int calventoEnabled)
    : plat::ui::Dialog(IDD_POMFRET_STATUS),
      m_bCalventoEnabled(calventoEnabled),
      m_pDescriptor(descriptor),
      m_strVersion(std::move(version)) {}

CStatusDlg::~CStatusDlg() { m_profile.Release(); }

void CStatusDlg::SetText(int control, unsigned textId) { SetDlgItemText(control, LoadDriverText(textId)); }

bool CStatusDlg::OnInitDialog() {
  plat::ui::Dialog::OnInitDialog();
  CenterWindow();
  m_profile.Load();
  CheckDlgButton(IDC_POMFRET_CALVENTO, m_bCalventoEnabled != 0 ? 1 : 0);
  Refresh();
  m_timer = SetTimer(kTimerId, 5000);
  if (m_timer == 0) MessageBoxById(IDS_POMFRET_TIMER_FAILED, MB_OK);
  return true;
}

void CStatusDlg::OnOK() {
  KillTimer(kTimerId);
  m_timer = 0;
  plat::ui::Dialog::OnOK();
}

void CStatusDlg::OnDestroy() {
  // A way out that bypasses OnOK stops the timer here.
  KillTimer(kTimerId);
  m_timer = 0;
  plat::ui::Dialog::OnDestroy();
}

void CStatusDlg::OnTimer(std::uintptr_t id) {
  if (id == kTimerId) Refresh();
}

bool CStatusDlg::OnCommand(int id, int code) {
  if (id == IDC_POMFRET_CALVENTO && code == plat::ui::kBnClicked) {
    m_bCalventoEnabled = IsDlgButtonChecked(id) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  return plat::ui::Dialog::OnCommand(id, code);
}

void CStatusDlg::Refresh() {
  if (m_pDescriptor->bCommunications != 0) {
    char status[kStatusRoom] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, status);
    // When the query fails, these four fields keep their last texts and only the system field
    // reports the failure.
    if (result == RESULT_OK) {
      SetText(IDC_POMFRET_CALIBRATION, status[0] != 'X' ? IDS_POMFRET_CALIBRATED : IDS_POMFRET_UNCALIBRATED);
      SetText(IDC_POMFRET_MODE, IDS_POMFRET_REFLECTANCE);
      // The third character is read only when the first two are present, so a short or empty
      // status gives '\0' and the error text. "CRIILL" gives 'I' (included) and "DREILL" gives 'E'
      // (excluded).
      const char specular = status[0] != '\0' && status[1] != '\0' ? status[2] : '\0';
      SetText(IDC_POMFRET_SPECULAR, specular == 'I'   ? IDS_POMFRET_INCLUDED
                                    : specular == 'E' ? IDS_POMFRET_EXCLUDED
                                                      : IDS_POMFRET_ERROR);
      SetDlgItemText(IDC_POMFRET_VERSION, m_strVersion);
    }
    // Emulation takes precedence over the query's result in the system field, but shows only when
    // the descriptor allows it.
    const bool emulating = m_pDescriptor->bShowEmulationStatus != 0 && m_pDescriptor->bEmulationMode != 0;
    SetText(IDC_POMFRET_SYSTEM, emulating             ? IDS_POMFRET_EMULATING
                                : result != RESULT_OK ? IDS_POMFRET_COMM_FAILURE
                                                      : IDS_POMFRET_COMM_OK);
    RefreshProfile();
  } else {
    RefreshProfile();
    SetText(IDC_POMFRET_SYSTEM, IDS_POMFRET_COMM_FAILURE);
  }
}

void CStatusDlg::RefreshProfile() {
  auto* box = GetDlgItem(IDC_POMFRET_CALVENTO);
  if (!m_profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_POMFRET_CALVENTO, 0);
    SetText(IDC_POMFRET_PROFILE, IDS_POMFRET_NO_CALVENTO);
  } else if (m_profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    CheckDlgButton(IDC_POMFRET_CALVENTO, m_bCalventoEnabled != 0 ? 1 : 0);
    if (m_bCalventoEnabled != 0) SetText(IDC_POMFRET_PROFILE, IDS_POMFRET_CALVENTO_ON);
    else SetDlgItemText(IDC_POMFRET_PROFILE, "Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_POMFRET_CALVENTO, 0);
    // The serial number in place of "%s", at most 255 characters of it.
    std::string text = LoadDriverText(IDS_POMFRET_NO_PROFILE);
    if (const auto at = text.find("%s"); at != std::string::npos)
      text.replace(at, 2, InstrumentSerialNumber().substr(0, 255));
    SetDlgItemText(IDC_POMFRET_PROFILE, text);
  }
}

int RunStatusDialog() {
  std::unique_ptr<CStatusDlg> dialog;
  const bool claimed = ControlPanelSlot().Claim([&dialog]() -> plat::ui::Window* {
    dialog.reset(new (std::nothrow) CStatusDlg(&stComm, PomfretVersionText(), stComm.bCalventoEnabled));
    return dialog.get();
  });
  // The dialog is tested as well as the claim, since the non-throwing new can leave it null.
  if (!claimed || !dialog) return -1;
  const auto result = static_cast<int>(dialog->DoModal());
  // Only -1 keeps the old flag. Any other result stores the dialog's copy, so a click on the check
  // box counts even when the user leaves with Cancel.
  if (result == -1) MessageBoxById(IDS_POMFRET_PANEL_FAILED, MB_OK);
  else stComm.bCalventoEnabled = dialog->m_bCalventoEnabled;
  ControlPanelSlot().Release();
  return result;
}
