/*
 * Shows the instrument's status by table: a StatusField picks a character of the raw text, and its
 * code list turns that into a string-table id. Refresh does the work; it runs when the page opens,
 * on the timer, after a click on the profiling box and, in forms that restart the timer, on
 * activation. It reads the raw text, decodes it, sets the system line and then the profile state.
 * User choices wait in the page's angle and mode members and in the panel's profiling flag while
 * the sheet is open. OK and Cancel stop the timer before they release the profile object that
 * Refresh uses.
 */
#include "panel/StatusPage.h"

#include <plat/resource.h>

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "res/CorePanelIds.h"
#include "settings/DriverApp.h"

namespace {

// The size codes of lens and aperture come in different orders.
constexpr StatusField kCommonFields[] = {
    {IDC_STATUS_CALIBRATION, 0, -1, IDS_PANEL_UNCALIBRATED, {{'1', IDS_PANEL_CALIBRATED}}},
    {IDC_STATUS_MODE, 2, -1, IDS_PANEL_REFLECTANCE, {{'1', IDS_PANEL_TRANSMISSION}}},
    {IDC_STATUS_SPECULAR, 3, -1, IDS_PANEL_ERROR, {{'0', IDS_PANEL_INCLUDED}, {'1', IDS_PANEL_EXCLUDED}}},
    {IDC_STATUS_UV, 4, -1, IDS_PANEL_ERROR,
     {{'0', IDS_PANEL_INCLUDED}, {'1', IDS_PANEL_EXCLUDED}, {'2', IDS_PANEL_PARTIAL}}},
    {IDC_STATUS_LENS, 5, -1, IDS_PANEL_ERROR,
     {{'0', IDS_PANEL_LARGE}, {'1', IDS_PANEL_MEDIUM}, {'2', IDS_PANEL_SMALL}, {'3', IDS_PANEL_VERY_SMALL}}},
    {IDC_STATUS_APERTURE, 6, -1, IDS_PANEL_ERROR,
     {{'0', IDS_PANEL_LARGE}, {'1', IDS_PANEL_VERY_SMALL}, {'2', IDS_PANEL_MEDIUM}, {'3', IDS_PANEL_SMALL}}},
};

// The multi-angle family: calibrated needs white and black calibration (both
// characters '1'), and the mode is always reflectance.
constexpr StatusField kAngleFields[] = {
    {IDC_STATUS_CALIBRATION, 0, 1, IDS_PANEL_UNCALIBRATED, {{'1', IDS_PANEL_CALIBRATED}}},
    {IDC_STATUS_MODE, -1, -1, IDS_PANEL_REFLECTANCE, {}},
    kCommonFields[2],
    kCommonFields[3],
    kCommonFields[4],
    kCommonFields[5],
};

const StatusPageForm* g_pStatusPageForm = nullptr;

// Room for any raw status text a dispatcher returns.
constexpr std::size_t kRawStatusRoom = 512;

// An index outside the text gives '\0', which DecodeStatus treats as no code, so a short status
// falls back to the field's otherwise text.
char StatusChar(const char* raw, std::size_t length, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < length ? raw[index] : '\0';
}


}  // namespace

const StatusPageForm kCommonStatusPage = {
    .dialogId = IDD_STATUS_PAGE,
    .fields = kCommonFields,
    .fieldCount = static_cast<int>(std::size(kCommonFields)),
    .decode = nullptr,
    .systemControl = IDC_STATUS_SYSTEM,
    .textEmulating = IDS_PANEL_EMULATING,
    .textFailure = IDS_PANEL_COMM_FAILURE,
    .textEstablished = IDS_PANEL_COMM_OK,
    .emulatingNeedsShowFlag = false,
    .timerMs = 5000,
    .textTimerFailed = IDS_PANEL_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_PANEL_TIMER_FAILED_2,
    .serialControl = IDC_STATUS_SERIAL,
    .calventoControl = IDC_STATUS_CALVENTO,
    .profileControl = IDC_STATUS_PROFILE,
    .textNoProfileObject = IDS_CALVENTO_MISSING,
    .textNoProfile = IDS_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = true,
    .textCannotLoad = IDS_PANEL_LOAD_FAILED,
};

// The zero calventoControl makes Refresh skip the profile part. The zero textTimerFailedOnActivate
// leaves the timer running while another page of the sheet is in front.
const StatusPageForm kAngleStatusPage = {
    .dialogId = IDD_STATUS_PAGE,
    .fields = kAngleFields,
    .fieldCount = static_cast<int>(std::size(kAngleFields)),
    .decode = nullptr,
    .systemControl = IDC_STATUS_SYSTEM,
    .textEmulating = IDS_ANGLE_EMULATING,
    .textFailure = IDS_PANEL_COMM_FAILURE,
    .textEstablished = IDS_PANEL_COMM_OK,
    .emulatingNeedsShowFlag = true,
    .timerMs = 5000,
    .textTimerFailed = IDS_ANGLE_TIMER_FAILED,
    .textTimerFailedOnActivate = 0,
    .serialControl = 0,
    .calventoControl = 0,
    .profileControl = 0,
    .textNoProfileObject = 0,
    .textNoProfile = 0,
    .textProfileEnabled = 0,
    .angles = true,
    .singleAngleName = "Kelwyn",
    .propertiesTitle = false,
    .textCannotLoad = 0,
};

const char* const kListedAngleItems[4] = {"15\xB0", "45\xB0", "75\xB0", "110\xB0"};

void SetStatusPageForm(const StatusPageForm& form) { g_pStatusPageForm = &form; }

const StatusPageForm& CurrentStatusPageForm() {
  return g_pStatusPageForm != nullptr ? *g_pStatusPageForm : kCommonStatusPage;
}

// strnlen bounds the read, so a name that fills the whole array without a terminator is still
// taken correctly.
std::string DriverModelName() {
  if (g_pDriverApp != nullptr) return g_pDriverApp->ModelName();
  return std::string(stComm.szInstrumentName, strnlen(stComm.szInstrumentName, sizeof stComm.szInstrumentName));
}

// The form is held by reference and must outlive the page.
CStatusPage::CStatusPage(CControlPanel& panel, const StatusPageForm& form)
    : plat::ui::PropertyPage(form.dialogId, &plat::ThisModule()), m_panel(panel), m_form(form) {}

void CStatusPage::SetFieldText(int control, unsigned textId) { SetDlgItemText(control, Text(textId)); }

// With the common fields, raw "1000022" gives calibrated, reflectance, included twice, then a
// small lens (character 5 is '2') and a medium aperture (character 6 is '2'). With the angle
// fields the same text reads uncalibrated, because character 1 is '0' and does not match the '1'
// before it.
void CStatusPage::DecodeStatus(const char* raw) {
  if (raw == nullptr) raw = "";
  const std::size_t length = std::strlen(raw);
  for (int i = 0; i < m_form.fieldCount; ++i) {
    const StatusField& field = m_form.fields[i];
    const char c = StatusChar(raw, length, field.index);
    unsigned text = field.otherwise;
    if (c != '\0' && (field.alsoIndex < 0 || StatusChar(raw, length, field.alsoIndex) == c)) {
      for (const StatusCode& code : field.codes) {
        // Unused entries are zero-initialised and end a short list; a list with all four codes
        // ends with the array.
        if (code.code == '\0') break;
        if (code.code == c) {
          text = code.text;
          break;
        }
      }
    }
    SetFieldText(field.control, text);
  }
  // Runs last, so the driver's routine can replace texts the table has just set.
  if (m_form.decode != nullptr) m_form.decode(raw, *this);
}

// A failed read leaves the decoded fields with their former texts and changes the system line
// alone. Without communications no status is read, and the failure text appears even in emulation
// mode.
void CStatusPage::Refresh() {
  if (stComm.bCommunications != 0) {
    char raw[kRawStatusRoom] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw);
    // Ends the text within the buffer, because DecodeStatus measures it with strlen.
    raw[sizeof raw - 1] = '\0';
    if (result == RESULT_OK) DecodeStatus(raw);
    // Emulation takes precedence over the read result, so a failed read still shows the emulating
    // text. In the angle form, bEmulationMode 1 with bShowEmulationStatus 0 does not count as
    // emulating, and the read result decides.
    const bool emulating =
        stComm.bEmulationMode != 0 && (!m_form.emulatingNeedsShowFlag || stComm.bShowEmulationStatus != 0);
    SetFieldText(m_form.systemControl, emulating            ? m_form.textEmulating
                                       : result != RESULT_OK ? m_form.textFailure
                                                             : m_form.textEstablished);
  } else {
    SetFieldText(m_form.systemControl, m_form.textFailure);
  }
  if (m_form.calventoControl != 0) RefreshProfile();
}

// Shows one of three states: no profile object, a loaded profile, or an object without a profile
// for this instrument. The box can be used in the loaded state alone. Clearing it in the other two
// changes the display but not m_bCalventoEnabled, so the user's choice is kept.
void CStatusPage::RefreshProfile() {
  // The export may ask the instrument, so every refresh talks to it.
  std::string serial = InstrumentSerialNumber();
  auto* box = GetDlgItem(m_form.calventoControl);
  if (!m_profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(m_form.calventoControl, 0);
    SetFieldText(m_form.profileControl, m_form.textNoProfileObject);
  } else if (m_profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    CheckDlgButton(m_form.calventoControl, m_panel.m_bCalventoEnabled != 0 ? 1 : 0);
    if (m_panel.m_bCalventoEnabled != 0) SetFieldText(m_form.profileControl, m_form.textProfileEnabled);
    else SetDlgItemText(m_form.profileControl, "Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(m_form.calventoControl, 0);
    // The text names the serial number in place of its "%s" (at most 255 characters).
    std::string text = Text(m_form.textNoProfile);
    // Replaces the first "%s" by hand, so the loaded text is never used as a format string; a text
    // without one is shown unchanged.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, serial.substr(0, 255));
    SetDlgItemText(m_form.profileControl, text);
  }
  if (m_form.serialControl != 0) SetDlgItemText(m_form.serialControl, serial);
}

void CStatusPage::StartTimer(unsigned failureText) {
  m_timer = SetTimer(kTimerId, m_form.timerMs);
  if (m_timer == 0 && failureText != 0) MessageBoxById(failureText, MB_OK);
}

// Works from the fixed id, not m_timer, since closing the sheet can come here twice: from OnOK or
// OnCancel, and again from OnDestroy.
void CStatusPage::StopTimer() {
  KillTimer(kTimerId);
  m_timer = 0;
}

// The list and the note are usable in single-angle mode (1) only; a dialog without one of these
// controls is accepted.
void CStatusPage::EnableAngleList() {
  if (auto* list = GetDlgItem(IDC_STATUS_ANGLE_LIST)) list->EnableWindow(m_nMode == 1);
  if (auto* note = GetDlgItem(IDC_STATUS_EMULATION_NOTE)) note->EnableWindow(m_nMode == 1);
}

bool CStatusPage::OnInitDialog() {
  // The caption is the template's, which each driver names (the model name
  // for most), so the tab reads it before the page is first shown.
  plat::ui::PropertyPage::OnInitDialog();
  // ConfirmAngleChange compares with these copies and restores them, so m_nAngle and m_nMode must
  // hold the driver's current values before the dialog opens.
  if (m_form.angles) {
    m_nOpeningAngle = m_nAngle;
    m_nOpeningMode = m_nMode;
  }
  if (m_form.calventoControl != 0) {
    // Must come before Refresh, which asks the profile object whether it is available and loaded.
    m_profile.Load();
    CheckDlgButton(m_form.calventoControl, m_panel.m_bCalventoEnabled != 0 ? 1 : 0);
  }
  Refresh();
  if (m_form.angles) {
    CheckRadioButton(IDC_STATUS_MULTI_ANGLE, IDC_STATUS_SINGLE_ANGLE,
                     m_nMode == 1 ? IDC_STATUS_SINGLE_ANGLE : IDC_STATUS_MULTI_ANGLE);
    if (auto* list = GetDlgItem(IDC_STATUS_ANGLE_LIST)) {
      // Starts from an empty list so that item positions equal angle numbers: m_nAngle 2 selects
      // the third item, "75\xB0" in kListedAngleItems.
      list->ResetContent();
      // The dialog's own items, or each angle label followed by a degree
      // sign (Windows-1252).
      for (int i = 0; i < 4; ++i) {
        const char* label = g_szAngleLabels[i];
        list->AddString(m_form.angleItems != nullptr ? std::string(m_form.angleItems[i])
                                                     : std::string(label, strnlen(label, sizeof g_szAngleLabels[i])) + "\xB0");
      }
      list->SetCurSel(m_nAngle);
    }
    EnableAngleList();
  }
  StartTimer(m_form.textTimerFailed);
  return true;
}

bool CStatusPage::OnSetActive() {
  if (m_form.textTimerFailedOnActivate == 0) return plat::ui::PropertyPage::OnSetActive();
  // OnKillActive stopped the timer when the page was left. The Refresh that follows updates the
  // fields at once instead of one timer period later.
  StartTimer(m_form.textTimerFailedOnActivate);
  Refresh();
  return plat::ui::PropertyPage::OnSetActive();
}

bool CStatusPage::OnKillActive() {
  if (m_form.textTimerFailedOnActivate != 0) StopTimer();
  return plat::ui::PropertyPage::OnKillActive();
}

void CStatusPage::OnTimer(std::uintptr_t id) {
  if (id == kTimerId) Refresh();
}

bool CStatusPage::OnCommand(int id, int code) {
  if (m_form.calventoControl != 0 && id == m_form.calventoControl && code == plat::ui::kBnClicked) {
    // Stored before Refresh, because RefreshProfile sets the check box from this flag and would
    // otherwise undo the click.
    m_panel.m_bCalventoEnabled = IsDlgButtonChecked(id) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  if (m_form.angles) {
    if (code == plat::ui::kBnClicked && (id == IDC_STATUS_MULTI_ANGLE || id == IDC_STATUS_SINGLE_ANGLE)) {
      m_nMode = id == IDC_STATUS_SINGLE_ANGLE ? 1 : 0;
      EnableAngleList();
      // The driver's extra page belongs to multi-angle operation, so mode 0 shows it and mode 1
      // takes it out.
      m_panel.ShowExtraPage(m_nMode == 0);
      return true;
    }
    if (id == IDC_STATUS_ANGLE_LIST && code == plat::ui::kCbnSelChange) {
      // A negative selection means that no item is chosen; the previous angle then stays.
      if (auto* list = GetDlgItem(IDC_STATUS_ANGLE_LIST); list != nullptr && list->GetCurSel() >= 0)
        m_nAngle = list->GetCurSel();
      return true;
    }
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

// Asks at most one question, and a mode change goes before an angle change. Going from angle 0 to
// 2 in an unchanged mode picks IDS_ANGLE_TO_ANGLE_0 + 2, so the four angle texts need consecutive
// ids in angle order. If mode and angle both changed, the mode text alone is shown.
void CStatusPage::ConfirmAngleChange() {
  unsigned first = 0;
  if (m_nMode != m_nOpeningMode) first = m_nMode == 0 ? IDS_ANGLE_TO_MULTI : IDS_ANGLE_TO_SINGLE;
  else if (m_nAngle != m_nOpeningAngle)
    first = m_nAngle >= 0 && m_nAngle <= 3 ? IDS_ANGLE_TO_ANGLE_0 + static_cast<unsigned>(m_nAngle)
                                           : IDS_ANGLE_INVALID;
  if (first == 0) return;
  if (MessageBoxText((Text(first) + Text(IDS_ANGLE_SAVE_FIRST)).c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    // Declining restores mode and angle together, but OnOK still goes on, so the sheet is accepted
    // with its opening values.
    m_nAngle = m_nOpeningAngle;
    m_nMode = m_nOpeningMode;
  }
}

void CStatusPage::OnOK() {
  // Comes first because the question box below handles messages while it is open, and a timer tick
  // would run Refresh behind it.
  StopTimer();
  if (m_form.angles) ConfirmAngleChange();
  m_profile.Release();
  plat::ui::PropertyPage::OnOK();
}

// Leaves a changed angle and mode in the members, so a caller must read them after OK only.
void CStatusPage::OnCancel() {
  StopTimer();
  m_profile.Release();
  plat::ui::PropertyPage::OnCancel();
}

void CStatusPage::OnDestroy() {
  StopTimer();
  plat::ui::PropertyPage::OnDestroy();
}
