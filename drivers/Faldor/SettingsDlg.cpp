// Faldor's control panel: a settings dialog in place of the property sheet.
// It shows the instrument's status and lets the operator change its
// measuring parameters, which it writes with one "CPS" per changed field.
#include <cstdio>
#include <iterator>
#include <map>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "Faldor.h"
#include "FaldorIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/PanelSlot.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "res/CorePanelIds.h"
#include "text/TextHelpers.h"

namespace faldor {

namespace {

constexpr std::uintptr_t kTimerId = 1000;
constexpr std::uint32_t kTimerMs = 10000;

// Items of the lists: list index = parameter value; item data = text id
// where the text comes from the string table.
constexpr unsigned kDisplayTexts[] = {2100, 2101, 2102, 2103, 2104, 2105};
constexpr unsigned kEquationTexts[] = {2106, 2107, 2108, 2109, 2110, 2111, 2118,
                                       2118, 2112, 2118, 2113, 2114, 2115, 2116, 2117};
constexpr const char* kAverages[] = {"1", "3", "5", "8"};
constexpr const char* kIlluminants[] = {"D65", "D50", "C", "A", "F2", "F6", "F7", "F8", "F10", "F11", "F12"};
constexpr const char* kObservers[] = {"2 degrees", "10 degrees"};

// The Off/On radio pairs and the block field each stands for.
struct RadioPair {
  int off, on;
  int ParameterBlock::*field;
};
constexpr RadioPair kRadios[] = {
    {IDC_AUTO_PRINT_OFF, IDC_AUTO_PRINT_ON, &ParameterBlock::autoPrint},
    {IDC_DELETE_OUTLIER_OFF, IDC_DELETE_OUTLIER_ON, &ParameterBlock::deleteOutlier},
    {IDC_AUTO_SELECT_OFF, IDC_AUTO_SELECT_ON, &ParameterBlock::autoSelect},
    {IDC_BUZZER_OFF, IDC_BUZZER_ON, &ParameterBlock::buzzer},
};
struct ListField {
  int control;
  int ParameterBlock::*field;
};
constexpr ListField kLists[] = {
    {IDC_DISPLAY, &ParameterBlock::display},         {IDC_COLOR_EQUATION, &ParameterBlock::mode},
    {IDC_AUTO_AVERAGE, &ParameterBlock::autoAverage}, {IDC_OBSERVER, &ParameterBlock::observer},
    {IDC_ILLUMINANT_1, &ParameterBlock::illuminant1}, {IDC_ILLUMINANT_2, &ParameterBlock::illuminant2},
};

// The fields in the order their changes are written.
constexpr int ParameterBlock::*kWriteOrder[] = {
    &ParameterBlock::display,       &ParameterBlock::mode,       &ParameterBlock::autoPrint,
    &ParameterBlock::autoAverage,   &ParameterBlock::deleteOutlier, &ParameterBlock::autoSelect,
    &ParameterBlock::buzzer,        &ParameterBlock::observer,   &ParameterBlock::illuminant1,
    &ParameterBlock::illuminant2,   &ParameterBlock::targetNumber,
};

std::string MessageText(unsigned second) {
  return LoadDriverText(IDS_PLEASE_WAIT) + "\n" + LoadDriverText(second);
}

// The message dialog shown while the instrument is busy with the block.
class BusyMessage {
 public:
  explicit BusyMessage(unsigned text) {
    m_dlg.m_strCaption = kModelName;
    m_dlg.m_strMessage = MessageText(text);
    m_shown = m_dlg.Create();
  }
  ~BusyMessage() {
    if (m_shown) m_dlg.Close();
  }

 private:
  CMsgDlg m_dlg;
  bool m_shown = false;
};

// A whole number, nothing else.
bool ParseWholeNumber(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  value = static_cast<int>(v);
  return true;
}

class CSettingsDlg : public plat::ui::Dialog {
 public:
  explicit CSettingsDlg(InstrumentDescriptor* descriptor) : plat::ui::Dialog(IDD_SETTINGS), m_pDescriptor(descriptor) {}

  bool OnInitDialog() override {
    plat::ui::Dialog::OnInitDialog();
    CenterWindow();
    {
      BusyMessage busy(IDS_QUERYING_SETTINGS);
      if (ReadParameters() == RESULT_OK) m_values = g_parameters;
      m_opened = m_values;
      FillLists();
      Refresh();
      if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxById(IDS_TIMER_FAILED, MB_OK);
    }
    return true;
  }

  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) Refresh();
  }

  bool OnCommand(int id, int code) override {
    for (const RadioPair& r : kRadios) {
      if (id == r.off || id == r.on) m_values.*r.field = id == r.on ? 1 : 0;
    }
    for (const ListField& l : kLists) {
      if (id == l.control) {
        auto* list = Item<plat::ui::Control>(id);
        if (list != nullptr && list->GetCurSel() >= 0) m_values.*l.field = list->GetCurSel();
      }
    }
    return plat::ui::Dialog::OnCommand(id, code);
  }

  void OnOK() override {
    TakeChoices();
    int target = 0;
    if (!ParseWholeNumber(GetDlgItemText(IDC_TARGET_NUMBER), target)) {
      MessageBoxText("Please enter an integer.", MB_OK | MB_ICONEXCLAMATION);
      return;  // stays open
    }
    m_values.targetNumber = target;
    // The whole text is the number: "2,5" is refused, not read as 2.
    const double l = plat::ReadWholeDecimal(GetDlgItemText(IDC_CMC_L)).value_or(-1.0);
    if (!(l >= 0.1 && l <= 10.0)) {
      MessageBoxText("Please enter a CMC l value between 0.1 and 10.0", MB_OK);
      return;
    }
    const double c = plat::ReadWholeDecimal(GetDlgItemText(IDC_CMC_C)).value_or(-1.0);
    if (!(c >= 0.1 && c <= 10.0)) {
      MessageBoxText("Please enter a CMC c value between 0.1 and 10.0", MB_OK);
      return;
    }
    m_values.cmcL = l;
    m_values.cmcC = c;
    if (!(m_values == m_opened)) WriteChanges();
    KillTimer(kTimerId);
    EndDialog(IDOK);
  }

  void OnCancel() override {
    KillTimer(kTimerId);
    plat::ui::Dialog::OnCancel();
  }
  void OnClose() override {
    KillTimer(kTimerId);
    plat::ui::Dialog::OnClose();
  }

 private:
  void FillList(int control, const unsigned* ids, std::size_t n) {
    auto* list = Item<plat::ui::Control>(control);
    if (list == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) {
      const int at = list->AddString(LoadDriverText(ids[i]));
      list->SetItemData(at, ids[i]);
    }
  }
  void FillList(int control, const char* const* texts, std::size_t n) {
    auto* list = Item<plat::ui::Control>(control);
    if (list == nullptr) return;
    for (std::size_t i = 0; i < n; ++i) list->AddString(texts[i]);
  }
  void FillLists() {
    FillList(IDC_DISPLAY, kDisplayTexts, std::size(kDisplayTexts));
    FillList(IDC_COLOR_EQUATION, kEquationTexts, std::size(kEquationTexts));
    FillList(IDC_AUTO_AVERAGE, kAverages, std::size(kAverages));
    FillList(IDC_ILLUMINANT_1, kIlluminants, std::size(kIlluminants));
    FillList(IDC_ILLUMINANT_2, kIlluminants, std::size(kIlluminants));
    FillList(IDC_OBSERVER, kObservers, std::size(kObservers));
  }

  void Refresh() {
    unsigned system = IDS_PANEL_COMM_FAILURE;
    if (m_pDescriptor->bCommunications) {
      char raw[64] = {};
      const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw);
      if (result == RESULT_OK) {
        SetDlgItemText(IDC_CALIBRATION, LoadDriverText(raw[0] == '1' && raw[1] == '1' ? IDS_PANEL_CALIBRATED
                                                                                         : IDS_PANEL_UNCALIBRATED));
        const unsigned specular = raw[3] == '0' ? IDS_PANEL_INCLUDED : raw[3] == '1' ? IDS_PANEL_EXCLUDED : IDS_PANEL_ERROR;
        SetDlgItemText(IDC_SPECULAR, LoadDriverText(specular));
      }
      if (m_pDescriptor->bShowEmulationStatus && m_pDescriptor->bEmulationMode) {
        system = IDS_EMULATING;
      } else {
        system = result == RESULT_OK ? IDS_PANEL_COMM_OK : IDS_PANEL_COMM_FAILURE;
      }
    }
    SetDlgItemText(IDC_SYSTEM_STATUS, LoadDriverText(system));
    ShowValues();
  }

  // The lists' and radio buttons' choices as the working values.
  void TakeChoices() {
    for (const ListField& l : kLists) {
      auto* list = Item<plat::ui::Control>(l.control);
      if (list != nullptr && list->GetCurSel() >= 0) m_values.*l.field = list->GetCurSel();
    }
    for (const RadioPair& r : kRadios) {
      if (IsDlgButtonChecked(r.on)) m_values.*r.field = 1;
      if (IsDlgButtonChecked(r.off)) m_values.*r.field = 0;
    }
  }

  void ShowValues() {
    for (const ListField& l : kLists) {
      if (auto* list = Item<plat::ui::Control>(l.control)) list->SetCurSel(m_values.*l.field);
    }
    for (const RadioPair& r : kRadios) CheckRadioButton(r.off, r.on, m_values.*r.field == 1 ? r.on : r.off);
    char number[32];
    plat::FormatDecimal(number, sizeof number, "%2.2f", m_values.cmcL);
    ShowInEdit(IDC_CMC_L, number);
    plat::FormatDecimal(number, sizeof number, "%2.2f", m_values.cmcC);
    ShowInEdit(IDC_CMC_C, number);
    ShowInEdit(IDC_TARGET_NUMBER, std::to_string(m_values.targetNumber));
  }

  // The edits take their text only at OK: a refresh leaves an edit alone
  // once the operator has changed it since the dialog last wrote it, so
  // what was typed stays until OK or Cancel.
  void ShowInEdit(int control, const std::string& text) {
    const auto shown = m_shownText.find(control);
    if (shown != m_shownText.end() && GetDlgItemText(control) != shown->second) return;
    SetDlgItemText(control, text);
    m_shownText[control] = GetDlgItemText(control);
  }

  // One "CPS" per changed field; each carries the changes written before it.
  void WriteChanges() {
    BusyMessage busy(IDS_SETTING_PARAMETERS);
    ParameterBlock sent = m_opened;
    auto write = [&sent] { WriteParameters(sent); };
    for (auto field : kWriteOrder) {
      if (m_values.*field != m_opened.*field) {
        sent.*field = m_values.*field;
        write();
      }
    }
    if (m_values.cmcL != m_opened.cmcL) {
      sent.cmcL = m_values.cmcL;
      write();
    }
    if (m_values.cmcC != m_opened.cmcC) {
      sent.cmcC = m_values.cmcC;
      write();
    }
  }

  InstrumentDescriptor* m_pDescriptor;
  ParameterBlock m_values = g_parameters;  // the dialog's working values
  ParameterBlock m_opened;                 // the block as read at opening
  std::map<int, std::string> m_shownText;  // each edit's text as the dialog last wrote it
};

}  // namespace

}  // namespace faldor

// The `ControlPanel` export runs the settings dialog: -1 while one is open
// (from whichever thread) or when it cannot be made or run.
int RunControlPanel() {
  using faldor::CSettingsDlg;
  std::unique_ptr<CSettingsDlg> dlg;
  const bool claimed = ControlPanelSlot().Claim(
      [&dlg]() -> plat::ui::Window* {
        dlg.reset(new (std::nothrow) CSettingsDlg(&stComm));
        return dlg.get();
      },
      false);
  if (!claimed || !dlg) return -1;
  const std::intptr_t result = dlg->DoModal();
  if (result == -1) MessageBoxById(IDS_PANEL_LOAD_FAILED, MB_OK);
  ControlPanelSlot().Release();
  return static_cast<int>(result);
}
