/*
 * Carries the expiry limits between a store, five members and the dialog's controls, and refuses
 * to let the page go while the limits break a rule. The store is read once, when the dialog is
 * initialized, and written on OK; between the two the members hold the state. OnKillActive brings
 * them up to date from the controls before Validate judges them.
 */
#include "panel/CalibrationLimitsPage.h"

#include "panel/MessageBox.h"
#include "res/CoreResourceIds.h"

CCalibrationLimitsPage::CCalibrationLimitsPage() : plat::ui::PropertyPage(IDD_CALIBRATION_PAGE, &plat::ThisModule()) {}

bool CCalibrationLimitsPage::OnInitDialog() {
  // Has to come before UpdateData(false), which shows what the members hold.
  ReadStore();
  plat::ui::PropertyPage::OnInitDialog();
  UpdateData(false);
  EnableEdits();
  return true;
}

bool CCalibrationLimitsPage::OnSetActive() {
  const bool result = plat::ui::PropertyPage::OnSetActive();
  EnableEdits();
  return result;
}

void CCalibrationLimitsPage::EnableEdits() {
  if (auto* c = GetDlgItem(IDC_EXPIRY_HOURS)) c->EnableWindow(m_bTimeLimit != 0);
  if (auto* c = GetDlgItem(IDC_EXPIRY_MINUTES)) c->EnableWindow(m_bTimeLimit != 0);
  if (auto* c = GetDlgItem(IDC_EXPIRY_COUNT)) c->EnableWindow(m_bMeasurementLimit != 0);
}

bool CCalibrationLimitsPage::OnCommand(int id, int code) {
  if (code == plat::ui::kBnClicked && (id == IDC_EXPIRY_TIME || id == IDC_EXPIRY_MEASUREMENTS)) {
    int& flag = id == IDC_EXPIRY_TIME ? m_bTimeLimit : m_bMeasurementLimit;
    // Only the clicked flag is taken over at once; numbers being typed stay in their controls
    // until the next exchange.
    flag = IsDlgButtonChecked(id) != 0 ? 1 : 0;
    EnableEdits();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CCalibrationLimitsPage::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Check(dx, IDC_EXPIRY_TIME, m_bTimeLimit);
  plat::ui::DDX_Check(dx, IDC_EXPIRY_MEASUREMENTS, m_bMeasurementLimit);
  plat::ui::DDX_Text(dx, IDC_EXPIRY_HOURS, m_nHours);
  plat::ui::DDX_Text(dx, IDC_EXPIRY_MINUTES, m_nMinutes);
  plat::ui::DDX_Text(dx, IDC_EXPIRY_COUNT, m_nMeasurements);
}

int CCalibrationLimitsPage::Validate(int* focus) const {
  if (focus != nullptr) *focus = 0;
  if (m_bTimeLimit != 0) {
    // Rules are tried in order and the first broken one is reported: 0 h 0 min gives the zero-time
    // text, 0 h 75 min the minutes text, 721 h 0 min the hours text, while 720 h 59 min passes.
    if (m_nHours == 0 && m_nMinutes == 0) return IDS_EXPIRY_ZERO_TIME;
    if (m_nMinutes < 0 || m_nMinutes > 59) return IDS_EXPIRY_MINUTES;
    if (m_nHours < 0 || m_nHours > 720) {
      if (focus != nullptr) *focus = IDC_EXPIRY_HOURS;
      return IDS_EXPIRY_HOURS;
    }
  }
  // The measurement limit is checked whenever it is enabled, also with the
  // time limit: a limit of 0 would refuse every measurement.
  if (m_bMeasurementLimit != 0 && (m_nMeasurements < 1 || m_nMeasurements > 10000)) {
    if (focus != nullptr) *focus = IDC_EXPIRY_COUNT;
    return IDS_EXPIRY_MEASUREMENTS;
  }
  return 0;
}

bool CCalibrationLimitsPage::OnKillActive() {
  if (!plat::ui::PropertyPage::OnKillActive()) return false;
  int focus = 0;
  const int text = Validate(&focus);
  if (text == 0) return true;
  MessageBoxById(static_cast<unsigned>(text), MB_OK);
  if (focus != 0) GotoDlgCtrl(focus);
  return false;
}

void CCalibrationLimitsPage::OnOK() { WriteStore(); }
