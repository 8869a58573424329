// The Kelsing control panel: a sheet with the calibration page (dialog 107,
// kept in memory until unload) and the status page (dialog 7510) with the
// very-small-area-view radios, the warnings box and the five-letter status
// decoded; the export variant with Kelsing's IsConfiguredToProfile.
#include <cstring>
#include <new>
#include <string>

#include <plat/module.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "Gen3Exports.h"
#include "KelsingModule.h"
#include "KelsingTexts.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "profile/LaterProfileClient.h"
#include "V68Sheet.h"

namespace {

// Shows an operator the live state of the instrument and lets them change the very-small-area
// view, the warnings and the Calvento switch. A five-second timer and clicks on the view radios or
// the Calvento box call Refresh, which reads the status letters through ReadHead and gives them to
// ShowStatus. The page holds its own view and warnings values until OnOK writes them to stComm,
// while the Calvento switch goes straight into the sheet. ControlPanel puts the calibration
// aperture into the new sheet before handing it over, because ShowStatus compares with it.
constexpr int kStatusDialog = 7510;
constexpr int kVsavGroup = 1044, kVsavOff = 1065, kVsavOn = 1066, kWarningsBox = 1035, kSystemField = 1023,
              kSerialField = 1024, kCalibrationField = 1022, kModeField = 1015, kSpecularField = 1016,
              kUVField = 1017, kApertureField = 1020, kCalventoBox = 3001;
constexpr unsigned kUncalibrated = 102, kCalibrated = 103, kCommFailure = 104,
                   kTransmission = 105, kReflectance = 106, kIncluded = 107, kExcluded = 108, kError = 109,
                   kLarge = 110, kVerySmall = 111, kSmall = 113, kCommOk = 115, kTimerFailed = 136;
constexpr std::uintptr_t kTimerId = 1000;
constexpr unsigned kTimerMs = 5000;

class CControlPanel;

// Borrows the sheet by reference, which is sound as long as the page stays a member of that sheet.
class CStatusPage : public plat::ui::PropertyPage {
 public:
  explicit CStatusPage(CControlPanel& panel)
      : plat::ui::PropertyPage(kStatusDialog, &plat::ThisModule()), m_panel(panel) {}

  bool OnInitDialog() override;
  bool OnKillActive() override {
    KillTimer(kTimerId);
    return plat::ui::PropertyPage::OnKillActive();
  }
  void OnOK() override;
  // m_nVsav and m_nWarnings are dropped unwritten. The Calvento switch is not undone, since
  // OnCommand has already put it in the sheet.
  void OnCancel() override {
    KillTimer(kTimerId);
    m_profile.Release();
    plat::ui::PropertyPage::OnCancel();
  }
  // Stops the timer once more, for a dialog destroyed without going through the other exits.
  void OnDestroy() override {
    KillTimer(kTimerId);
    plat::ui::PropertyPage::OnDestroy();
  }
  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) Refresh();
  }
  bool OnCommand(int id, int code) override;

 private:
  void Refresh();
  void ShowStatus(const std::string& status);
  void ShowVsav(char lens);

  CControlPanel& m_panel;
  hubrix::later::CProfileClient m_profile;
  int m_nVsav = 0;          // 0 or 2
  // What the radios display. It can be false while m_nVsav is 2, because a large lens rules the
  // view out.
  bool m_bVsavShown = false;
  // Recomputed by each ShowStatus and written to stComm.bCalibrated by OnOK. Without
  // communications it keeps the value from OnInitDialog.
  int m_bCalibratedHere = 0;
  // Whether the page opened calibrated with the view on; set in OnInitDialog alone.
  int m_bCalibratedWithVsav = 0;
  int m_nWarnings = 0;
};

class CControlPanel : public hubrix::v68::CPanelSheet {
 public:
  // The status page gets *this while the sheet is still under construction, so its constructor may
  // bind the reference but not read through it. The order of the AddPage calls gives calibration
  // index 0 and status index 1.
  CControlPanel() : m_statusPage(*this) {
    AddPage(&m_calibrationPage);
    AddPage(&m_statusPage);
  }
  hubrix::v68::CCalibrationPage m_calibrationPage;
  CStatusPage m_statusPage;
  int m_nCalibrationAperture = 0;
};

bool CStatusPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();  // the tab keeps the template's "Status"
  m_profile.Load(stComm.szSerialNumber);
  CheckDlgButton(kCalventoBox, m_panel.m_bCalventoEnabled != 0 ? 1 : 0);
  // Any nonzero mode becomes 2, so a stored 1 leaves the page as 2 after OK.
  m_nVsav = stComm.nVSAVMode != 0 ? 2 : 0;
  if (stComm.bCalibrated != 0) {
    m_bCalibratedHere = 1;
    m_bCalibratedWithVsav = m_nVsav != 0 ? 1 : 0;
  }
  m_nWarnings = stComm.nWarnings;
  CheckDlgButton(kWarningsBox, m_nWarnings != 0 ? 1 : 0);
  // The first reading is shown at once instead of after the first 5 seconds. It needs the profile
  // and m_nVsav set above.
  Refresh();
  if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxById(kTimerFailed, MB_OK);
  return true;
}

// Only 'L' disables the radios; 'S', an unknown letter or a missing one leaves them enabled.
// m_nVsav is not touched, so a chosen view shows as on again once the lens is no longer 'L'.
void CStatusPage::ShowVsav(char lens) {
  auto* group = GetDlgItem(kVsavGroup);
  auto* off = GetDlgItem(kVsavOff);
  auto* on = GetDlgItem(kVsavOn);
  const bool enable = lens != 'L';
  for (auto* control : {group, off, on}) {
    if (control != nullptr) control->EnableWindow(enable);
  }
  m_bVsavShown = enable && m_nVsav != 0;
  CheckDlgButton(kVsavOff, m_bVsavShown ? 0 : 1);
  CheckDlgButton(kVsavOn, m_bVsavShown ? 1 : 0);
}

void CStatusPage::ShowStatus(const std::string& status) {
  // Positions past the end read as '\0', so a short status ends in the fallback texts. "CRIOL"
  // shows reflectance, specular included, UV excluded and the large aperture.
  auto at = [&](std::size_t i) { return i < status.size() ? status[i] : '\0'; };
  // Has to come before the aperture text, which depends on the m_bVsavShown set here.
  ShowVsav(at(4));
  m_bCalibratedHere = m_panel.m_nCalibrationAperture == stComm.nApertureSize && stComm.bCalibrated != 0 ? 1 : 0;
  SetDlgItemText(kCalibrationField, Text(at(0) != 'X' && m_bCalibratedHere != 0 ? kCalibrated : kUncalibrated));
  SetDlgItemText(kModeField, Text(at(1) == 'T' ? kTransmission : kReflectance));
  SetDlgItemText(kSpecularField, Text(at(2) == 'I' ? kIncluded : at(2) == 'E' ? kExcluded : kError));
  SetDlgItemText(kUVField, Text(at(3) == 'I' ? kIncluded : at(3) == 'O' ? kExcluded : kError));
  SetDlgItemText(kApertureField, Text(m_bVsavShown   ? kVerySmall
                                      : at(4) == 'L' ? kLarge
                                      : at(4) == 'S' ? kSmall
                                                     : kError));
}

// A failed read changes the system field but leaves the texts of the last good status standing. In
// emulation the system field says so whatever the read returned.
void CStatusPage::Refresh() {
  if (stComm.bCommunications != 0) {
    char status[kStatusTextSize] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, status);
    status[sizeof status - 1] = '\0';
    if (result == RESULT_OK) ShowStatus(status);
    SetDlgItemText(kSystemField, Text(stComm.bEmulationMode != 0 ? IDS_KELSING_EMULATING
                                      : result != RESULT_OK       ? kCommFailure
                                                                  : kCommOk));
  } else {
    SetDlgItemText(kSystemField, Text(kCommFailure));
  }
  hubrix::v68::ShowProfileState(*this, m_profile, m_panel.m_bCalventoEnabled, kSerialField);
}

bool CStatusPage::OnCommand(int id, int code) {
  if (code != plat::ui::kBnClicked) return plat::ui::PropertyPage::OnCommand(id, code);
  switch (id) {
    case kVsavOff:
      m_nVsav = 0;
      stComm.bCalibrated = m_bCalibratedWithVsav != 0 ? 0 : 1;
      Refresh();
      return true;
    case kVsavOn:
      m_nVsav = 2;
      stComm.bCalibrated = m_bCalibratedWithVsav;
      Refresh();
      return true;
    case kCalventoBox:
      m_panel.m_bCalventoEnabled = IsDlgButtonChecked(id) != 0 ? 1 : 0;
      Refresh();
      return true;
    // Needs no Refresh, as nothing else on the page depends on the warnings value.
    case kWarningsBox:
      m_nWarnings = IsDlgButtonChecked(id) != 0 ? 1 : 0;
      return true;
    default:
      return plat::ui::PropertyPage::OnCommand(id, code);
  }
}

void CStatusPage::OnOK() {
  KillTimer(kTimerId);
  m_profile.Release();
  stComm.nVSAVMode = m_nVsav;
  stComm.nWarnings = m_nWarnings;
  stComm.bCalibrated = m_bCalibratedHere;
  plat::ui::PropertyPage::OnOK();
}

// *out = 0, both expiry options switched off (saved with the settings at
// unload); 1.
int ConfiguredToProfile(int* out, char* text) {
  // Either pointer may be null; a text buffer needs room for one character.
  if (out != nullptr) *out = 0;
  if (text != nullptr) text[0] = '\0';
  TheCalibrationExpiration().SetTimeLimitEnabled(0);
  TheCalibrationExpiration().SetMeasurementLimitEnabled(0);
  return 1;
}

}  // namespace

// The sheet, modal: its result (1 OK, 2 Cancel); -1 when it cannot run
// (after text 101) or another sheet is open (that one gets the focus).
// Any result but -1 (Cancel as well) hands the sheet's Calvento switch to
// the driver.
HUBRIX_EXPORT int ControlPanel() {
  return hubrix::v68::RunPanelSheet([]() -> hubrix::v68::CPanelSheet* {
    // Running out of memory gives null here, which is passed on to RunPanelSheet.
    auto* panel = new (std::nothrow) CControlPanel;
    if (panel != nullptr) panel->m_nCalibrationAperture = kelsing::CalibrationAperture();
    return panel;
  });
}

// The second generation's export set with the 6.8 optics: the profiling
// step corrects each measurement for its own kind (reflectance or
// transmission), as the second generation's profile client does.
const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  static const ExportVariant variant{.selectLens = &hubrix::gen3::SelectFixedOptics,
                                     .selectAperture = &hubrix::gen3::SelectFixedOptics,
                                     .isConfiguredToProfile = &ConfiguredToProfile};
  return variant;
}
