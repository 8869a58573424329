// The calibration page of the second-generation control panel.
#include <algorithm>

#include <plat/rc.h>

#include "Protocol.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/ControlPanel.h"
#include "panel/Gen2PanelIds.h"
#include "panel/Gen2Pages.h"

// The module's dispatcher.
extern "C" int ReadHead(int operation, double* data, int* argument, char* text);

namespace gen2 {
namespace {

// Operation code for the button that calibrates white and black in one go; that run goes through
// ReadHead, not through the panel actions.
constexpr int kOpCalibrate = 6;

// A calibration-expiry object of the instrument's own file.
void LoadExpiration(CCalibrationExpiration& expiration) {
  // The folder and model name must be set before Load. Each caller passes a fresh local object, so
  // the page works on the file and not on the shared expiration object; RunControlPanel saves that
  // one before the sheet opens and loads it again after OK.
  expiration.SetDriverFiles(DriverFileFolder(), DriverModelName());
  expiration.Load(stComm.szSerialNumber);
}

}  // namespace

CCalibrationData::CCalibrationData() : plat::ui::PropertyPage(IDD_GEN2_CALIBRATION) {
  std::fill(std::begin(m_table), std::end(m_table), kMissingWhiteValue);
}

bool CCalibrationData::OnInitDialog() {
  m_pGrid = Item<plat::ui::Grid>(IDC_CAL_GRID);
  if (m_pGrid != nullptr) SetUpWhiteTileGrid(*m_pGrid);
  // The serial number selects the file, so the path comes before Load. From here on m_table is the
  // page's working copy: the grid shows it and edits change it.
  m_factory.SetIniPath(stComm.szSerialNumber);
  m_factory.Load();
  m_factory.GetValues(m_table);
  Fill();
  CCalibrationExpiration expiration;
  LoadExpiration(expiration);
  // The limits and switches must be in the members before the base OnInitDialog runs, because
  // values read later would not reach the controls.
  expiration.ReadLimits(&m_nHours, &m_nMinutes, &m_nMeasurements);
  m_bTimeLimit = expiration.GetTimeLimitEnabled();
  m_bMeasurementLimit = expiration.GetMeasurementLimitEnabled();
  EnableEdits();
  plat::ui::PropertyPage::OnInitDialog();  // the controls from the members
  return true;
}

void CCalibrationData::Fill() {
  if (m_pGrid != nullptr) FillWhiteTileGrid(*m_pGrid, m_table);
}

// Works from the members, not the check boxes, so a click handler has to update its member before
// calling this.
void CCalibrationData::EnableEdits() {
  for (int id : {IDC_CAL_HOURS, IDC_CAL_MINUTES})
    if (auto* c = GetDlgItem(id)) c->EnableWindow(m_bTimeLimit != 0);
  if (auto* c = GetDlgItem(IDC_CAL_COUNT)) c->EnableWindow(m_bMeasurementLimit != 0);
}

void CCalibrationData::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Check(dx, IDC_CAL_TIME, m_bTimeLimit);
  plat::ui::DDX_Check(dx, IDC_CAL_MEASUREMENTS, m_bMeasurementLimit);
  plat::ui::DDX_Text(dx, IDC_CAL_COUNT, m_nMeasurements);
  // The count must lie in 1..10000 whether or not the measurement limit is switched on.
  plat::ui::DDV_MinMaxInt(dx, m_nMeasurements, 1, 10000);
  plat::ui::DDX_Text(dx, IDC_CAL_HOURS, m_nHours);
  plat::ui::DDX_Text(dx, IDC_CAL_MINUTES, m_nMinutes);
  // A time limit of no time: refused with the range message.
  if (dx.saving() && m_nHours == 0 && m_nMinutes == 0) plat::ui::DDV_MinMaxInt(dx, 0, 1, 10000);
}

bool CCalibrationData::OnNotify(const plat::ui::Notification& n) {
  if (n.id == IDC_CAL_GRID && n.code == plat::ui::kGridCellChanged && m_pGrid != nullptr) {
    // An edit changes only m_table; m_factory takes it over in OnOK, or earlier when a disk import
    // succeeds.
    TakeWhiteTileCellEdit(*m_pGrid, n.col, n.row, m_table);
    return true;
  }
  return plat::ui::PropertyPage::OnNotify(n);
}

bool CCalibrationData::OnCommand(int id, int code) {
  if (code == plat::ui::kBnClicked) {
    char status[kReplySize] = {};
    const PanelActions& actions = CurrentPanelActions();
    switch (id) {
      case IDC_CAL_HAVE_DISK:
        if (ReadWhiteCalibrationFiles(m_table, this) == 0) {
          m_factory.SetValues(m_table);
          Fill();
        }
        return true;
      case IDC_CAL_WHITE:
        // FindFreeCalibrationRecord reads the instrument's status, then prefers the record that
        // already matches the current mode, specular component and lens. Only without a match does
        // it take the first free one, so repeating a calibration reuses its record.
        if (actions.calibrateWhite != nullptr) actions.calibrateWhite(FindFreeCalibrationRecord(), status);
        return true;
      case IDC_CAL_BLACK:
        if (actions.calibrateBlack != nullptr) actions.calibrateBlack(FindFreeCalibrationRecord(), status);
        return true;
      case IDC_CAL_BOTH:
        ReadHead(kOpCalibrate, nullptr, nullptr, status);
        return true;
      case IDC_CAL_TIME:
        // Reads just this check box. A full UpdateData would also run the range checks on numbers
        // the user may still be typing.
        m_bTimeLimit = IsDlgButtonChecked(IDC_CAL_TIME) != 0 ? 1 : 0;
        EnableEdits();
        return true;
      case IDC_CAL_MEASUREMENTS:
        m_bMeasurementLimit = IsDlgButtonChecked(IDC_CAL_MEASUREMENTS) != 0 ? 1 : 0;
        EnableEdits();
        return true;
      default: break;
    }
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CCalibrationData::OnOK() {
  // Cell edits have reached only m_table so far, so m_factory must take them before Save writes
  // the file.
  m_factory.SetValues(m_table);
  m_factory.Save();
  CCalibrationExpiration expiration;
  LoadExpiration(expiration);
  expiration.SetLimits(m_nHours, m_nMinutes, m_nMeasurements);
  // The span is in seconds: 2 hours 30 minutes gives 7200 + 1800 = 9000. Widening before the
  // multiplication keeps a large hour count from overflowing int.
  expiration.SetExpirationSpan(static_cast<long long>(m_nHours) * 3600 + static_cast<long long>(m_nMinutes) * 60);
  expiration.SetTimeLimitEnabled(m_bTimeLimit);
  expiration.SetMeasurementLimitEnabled(m_bMeasurementLimit);
  expiration.Save();
}

}  // namespace gen2
