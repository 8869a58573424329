// The Cresk control panel: a sheet with the status page (dialog 11262:
// serial number, EPROM version, system status, the calibration dates, the
// remission values) and the calibration-expiry page.
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "CreskModule.h"
#include "CreskResourceIds.h"
#include "Gen3CalibrationPage.h"
#include "Gen3Panel.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/MessageBox.h"
#include "profile/LaterProfileClient.h"

namespace {

// Shows the shared descriptor stComm in a two-page sheet and rereads the instrument every 5
// seconds while the status page is up. Each refresh goes through the module's own ReadHead and
// then reads the identity, so an open panel keeps sending commands. Tile values are written as
// soon as their dialog is accepted, whatever ends the sheet later. The calibration-expiry flag
// instead travels as a copy in the sheet and returns to stComm on OK alone.
class CControlPanel;

class CStatusPage : public plat::ui::PropertyPage {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;
  static constexpr std::uint32_t kTimerMs = 5000;

  explicit CStatusPage(CControlPanel& sheet) : plat::ui::PropertyPage(IDD_CRESK_STATUS), m_sheet(sheet) {}

  bool OnInitDialog() override;
  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) Refresh();
  }
  bool OnCommand(int id, int code) override;
  void OnOK() override {
    // The timer stops first, so no further tick starts a refresh once the profile is released;
    // OnCancel keeps the same order.
    KillTimer(kTimerId);
    m_profile.Release();
    plat::ui::PropertyPage::OnOK();
  }
  void OnCancel() override {
    KillTimer(kTimerId);
    m_profile.Release();
    plat::ui::PropertyPage::OnCancel();
  }
  void Refresh();

 private:
  CControlPanel& m_sheet;
  hubrix::later::CProfileClient m_profile{hubrix::later::CProfileClient::Form::ThirdDriver};
};

class CControlPanel : public plat::ui::PropertySheet {
 public:
  CControlPanel() : plat::ui::PropertySheet(cresk::kModelName), m_statusPage(*this) {
    SetTitle(cresk::kModelName);
    flags() &= ~plat::ui::kPshHasHelp;
    flags() |= plat::ui::kPshNoApplyNow;
    // The sheet gets pointers to its own members, so the pages live exactly as long as the sheet
    // and it must stay at one address.
    AddPage(&m_statusPage);
    AddPage(&m_calibrationPage);
  }
  InstrumentDescriptorEx* m_pComm = &stComm;
  int m_bCalventoEnabled = 0;
  CStatusPage m_statusPage;
  hubrix::gen3::CCalibrationPage m_calibrationPage;
};

bool CStatusPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  m_profile.Load(m_sheet.m_pComm->szSerialNumber);
  Refresh();
  // Zero means no timer was made: the page keeps the values of the refresh above and the operator
  // is told they will not update.
  if (SetTimer(kTimerId, kTimerMs) == 0)
    MessageBoxText("Cannot perform real-time update of spectrophotometer status.", MB_OK | MB_ICONEXCLAMATION);
  return true;
}

bool CStatusPage::OnCommand(int id, int code) {
  // The button's id equals IDCANCEL, so the press is taken here and never reaches the base
  // handler.
  if (id == IDC_CRESK_UPDATE) {
    cresk::Channels white{}, black{};
    cresk::ReadReferenceRemissions(white, black);
    // Cancel skips the write and its message. With OK, a white value of 89.99 is refused and
    // reported, as is any entry while there is no serial number to name the file.
    if (cresk::RunRemissionDialog(white, black) && cresk::WriteReferenceRemissions(white, black) != 0)
      MessageBoxText("The white tile values entered were not valid.  Your changes were not saved!",
                     MB_OK | MB_ICONEXCLAMATION);
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CStatusPage::Refresh() {
  const InstrumentDescriptorEx& comm = *m_sheet.m_pComm;
  unsigned system = IDS_CRESK_COMM_FAILURE;
  if (comm.bCommunications == 1) {
    char text[kReadHeadTextSize] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, text);
    // Emulation wins over the result, which is non-zero here only when ReadHead had to connect
    // first and failed.
    system = comm.bEmulationMode != 0 ? IDS_CRESK_EMULATING
             : result != 0            ? IDS_CRESK_COMM_FAILURE
                                      : IDS_CRESK_COMM_ESTABLISHED;
  }
  SetDlgItemText(IDC_CRESK_SYSTEM, LoadDriverText(system));
  for (const auto& [id, key] : {std::pair{IDC_CRESK_CALIB_DATE, "CALIB_DATE"},
                                std::pair{IDC_CRESK_WORK_STD_DATE, "WORK_STD_DATE"}}) {
    const std::string date = plat::profile::GetAppString("CALIBRATION_DATES", key, "");
    SetDlgItemText(id, date.empty() ? std::string("Not Available") : date);
  }
  if (comm.bCommunications == 1) {
    char serial[64] = {};
    // A failed read leaves the text already shown in place, as for the version below.
    if (cresk::ReadIdentity(serial, sizeof serial) == 0) SetDlgItemText(IDC_CRESK_SERIAL, serial);
    std::string version;
    if (cresk::ReadEpromVersion(version) == 0) SetDlgItemText(IDC_CRESK_VERSION, version);
  }
}

}  // namespace

HUBRIX_EXPORT int ControlPanel() {
  return hubrix::gen3::RunControlPanel<CControlPanel>(
      IDS_CRESK_PANEL_FAILED,
      [](CControlPanel& sheet) {
        sheet.m_bCalventoEnabled = stComm.bCalventoEnabled;
        TheCalibrationExpiration().Load(stComm.szSerialNumber);
      },
      [](CControlPanel& sheet, int result) {
        if (result == IDOK) stComm.bCalventoEnabled = sheet.m_bCalventoEnabled;
      });
}
