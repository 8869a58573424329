// The Vistrel driver's control panel: refused while the instrument does not
// answer; a status page of the six status letters, a settings page for the
// instrument's measuring parameters, and the calibration page.
#include <string>
#include <vector>

#include <plat/rc.h>

#include "Vistrel.h"
#include "VistrelIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/DriverPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "res/CorePanelIds.h"

namespace vistrel {

namespace {

// Only calibration and the UV letter vary; the rest of the page is fixed.
constexpr StatusField kFields[] = {
    {IDC_STATUS_CALIBRATION, 0, -1, IDS_PANEL_CALIBRATED, {{'X', IDS_PANEL_UNCALIBRATED}}},
    {IDC_STATUS_MODE, -1, -1, IDS_PANEL_REFLECTANCE, {}},
    {IDC_STATUS_SPECULAR, -1, -1, IDS_PANEL_EXCLUDED, {}},
    {IDC_STATUS_UV, 3, -1, IDS_PANEL_PARTIAL, {{'I', IDS_PANEL_INCLUDED}}},
    {IDC_STATUS_LENS, -1, -1, IDS_PANEL_LARGE, {}},
    {IDC_STATUS_APERTURE, -1, -1, IDS_PANEL_LARGE, {}},
};

const StatusPageForm& VistrelForm() {
  static const StatusPageForm form = [] {
    StatusPageForm f = kCommonStatusPage;
    f.fields = kFields;
    f.fieldCount = static_cast<int>(std::size(kFields));
    f.textTimerFailed = IDS_VISTREL_TIMER_FAILED;
    return f;
  }();
  return form;
}

class CVistrelStatusPage : public CStatusPage {
 public:
  explicit CVistrelStatusPage(CControlPanel& sheet) : CStatusPage(sheet, VistrelForm()) {}

  bool OnInitDialog() override {
    // Asking the instrument takes a while: a note stays up meanwhile.
    CMsgDlg wait;
    wait.m_strCaption = kModelName;
    wait.m_strMessage = LoadDriverText(IDS_PLEASE_WAIT) + "\n" + LoadDriverText(IDS_QUERYING_SETTINGS);
    const bool shown = wait.Create();
    const bool result = CStatusPage::OnInitDialog();
    if (shown) wait.Close();
    return result;
  }

  // One status query per refresh (COMM_STATUS, whose text is the six status
  // letters) in place of the raw status the common page reads.  A failed
  // query empties the serial number and leaves the profile state as it was.
  void Refresh() override {
    if (stComm.bCommunications == 0) {
      CStatusPage::Refresh();
      return;
    }
    char status[kTextSize] = {};
    const int result = ReadHead(COMM_STATUS, nullptr, nullptr, status);
    status[sizeof status - 1] = '\0';
    if (result == RESULT_OK) DecodeStatus(status);
    SetFieldText(IDC_STATUS_SYSTEM, stComm.bEmulationMode != 0 ? IDS_PANEL_EMULATING
                                    : result != RESULT_OK      ? IDS_PANEL_COMM_FAILURE
                                                               : IDS_PANEL_COMM_OK);
    if (result != RESULT_OK) {
      SetDlgItemText(IDC_STATUS_SERIAL, "");
      return;
    }
    RefreshProfile();
  }
};

struct ParameterList {
  int control;
  unsigned firstText;
  unsigned lastText;
  int firstCode;  // the code of the first entry
};
constexpr ParameterList kLists[5] = {
    {IDC_SETTINGS_DENSITY, IDS_DENSITY_FIRST, IDS_DENSITY_FIRST + 3, 0},
    {IDC_SETTINGS_WHITE, IDS_WHITE_PAPER, IDS_WHITE_ABSOLUTE, 0},
    {IDC_SETTINGS_ILLUMINANT, IDS_ILLUMINANT_FIRST, IDS_ILLUMINANT_FIRST + 27, 0},
    {IDC_SETTINGS_OBSERVER, IDS_OBSERVER_2, IDS_OBSERVER_10, 0},
    {IDC_SETTINGS_FILTER, IDS_FILTER_NONE, IDS_FILTER_NONE + 2, 1},
};

// Fills a list with the texts `first` to `last`, each with its text id as
// its item data.
void FillComboFromStringTable(plat::ui::Control& list, unsigned first, unsigned last) {
  list.ResetContent();
  for (unsigned id = first; id <= last; ++id) {
    const int index = list.AddString(LoadDriverText(id));
    if (index >= 0) list.SetItemData(index, id);
  }
}

class CSettingsPage : public plat::ui::PropertyPage {
 public:
  CSettingsPage() : plat::ui::PropertyPage(IDD_VISTREL_SETTINGS) {}

  bool OnInitDialog() override {
    plat::ui::PropertyPage::OnInitDialog();
    CenterWindow();
    m_bHaveStatus = Query(m_codes);
    if (m_bHaveStatus) {
      for (int i = 0; i < 5; ++i) {
        auto* list = Item<plat::ui::Control>(kLists[i].control);
        if (list == nullptr) continue;
        FillComboFromStringTable(*list, kLists[i].firstText, kLists[i].lastText);
        list->SetCurSel(m_codes[i] - kLists[i].firstCode);  // out of range: no selection
      }
    }
    return true;
  }

  bool OnSetActive() override {
    int codes[5];
    Query(codes);
    return plat::ui::PropertyPage::OnSetActive();
  }

  // Sends the chosen parameters: L with the first four, then F with the
  // filter.  Nothing goes out when the lists were never filled or one of
  // them has no selection.
  void OnOK() override {
    if (!m_bHaveStatus) return;
    int codes[5];
    for (int i = 0; i < 5; ++i) {
      auto* list = Item<plat::ui::Control>(kLists[i].control);
      const int index = list != nullptr ? list->GetCurSel() : -1;
      if (index < 0) return;
      codes[i] = index + kLists[i].firstCode;
    }
    std::vector<char> reply(ReplyBufferSize(), '\0');
    const std::string parameters = std::to_string(codes[0]) + " " + std::to_string(codes[1]) + " " +
                                   std::to_string(codes[2]) + " " + std::to_string(codes[3]);
    TransactSetting('L', parameters.c_str(), reply.data(), reply.size());
    TransactSetting('F', std::to_string(codes[4]).c_str(), reply.data(), reply.size());
  }

 private:
  static bool Query(int codes[5]) {
    std::vector<char> reply(ReplyBufferSize(), '\0');
    return TransactParameters('S', reply.data(), reply.size()) == RESULT_OK &&
           ParseParameters(reply.data(), codes) == RESULT_OK;
  }

  bool m_bHaveStatus = false;
  int m_codes[5] = {};
};

class CVistrelPanel : public CControlPanel {
 public:
  CVistrelPanel() : CControlPanel(VistrelForm()), m_vistrelStatus(*this) {
    RemovePage(&m_statusPage);
    RemovePage(&m_calibrationPage);
    AddPage(&m_vistrelStatus);
    AddPage(&m_settingsPage);
    AddPage(&m_calibrationPage);
  }

  CVistrelStatusPage m_vistrelStatus;
  CSettingsPage m_settingsPage;
};

}  // namespace

int RunVistrelControlPanel() {
  if (QueryStatus() != RESULT_OK || stComm.bCommunications == 0) {
    MessageBoxById(IDS_NO_COMMUNICATION, MB_OK | MB_ICONEXCLAMATION);
    return -1;
  }
  CVistrelPanel panel;
  return RunDriverPanel(panel, IDS_PANEL_LOAD_FAILED);
}

}  // namespace vistrel
