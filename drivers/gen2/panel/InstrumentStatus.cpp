// The status page of the second-generation control panel.
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Protocol.h"
#include "panel/Gen2PanelIds.h"
#include "panel/Gen2Pages.h"
#include "panel/MessageBox.h"

namespace gen2 {
namespace {

constexpr char kProfileTurnedOff[] = "Calvento has been turned off by the user.";

struct Code {
  char letter;
  unsigned text;
};

// The text of the first entry with this letter, or `otherwise` when there is none. The table's
// size is deduced, so a row can be added without changing a count.
template <std::size_t N>
unsigned Lookup(char letter, const Code (&codes)[N], unsigned otherwise) {
  for (const Code& c : codes)
    if (c.letter == letter) return c.text;
  return otherwise;
}

constexpr Code kApertures[] = {{'N', IDS_LARGE}, {'M', IDS_MEDIUM}, {'S', IDS_SMALL},
                               {'U', IDS_ULTRA_SMALL}, {'X', IDS_EXTRA_LARGE}};
constexpr Code kViewer[] = {{'1', IDS_VIEWER_NOT_IN_USE}, {'2', IDS_VIEWER_IN_USE},
                            {'3', IDS_VIEWER_INDETERMINATE}, {'4', IDS_VIEWER_SENSOR_ERROR}};
constexpr Code kGeometry[] = {{'0', IDS_GEOMETRY_D8}, {'x', IDS_GEOMETRY_D8}, {'1', IDS_GEOMETRY_D0},
                              {'2', IDS_GEOMETRY_45_0}, {'3', IDS_GEOMETRY_0_45}};

// Compares characters 3 to 5 of the record with the four filter codes. Other digits, such as
// "009", give the error text.
unsigned UVText(const char* record) {
  static constexpr const char* kCodes[] = {"000", "001", "002", "003"};
  static constexpr unsigned kTexts[] = {IDS_UV_INCLUDED, IDS_UV_400, IDS_UV_420, IDS_UV_460};
  for (int i = 0; i < 4; ++i)
    if (std::strncmp(record + 3, kCodes[i], 3) == 0) return kTexts[i];
  return IDS_ERROR;
}

}  // namespace

CInstrumentStatus::CInstrumentStatus(CPropSheet& sheet)
    : plat::ui::PropertyPage(IDD_GEN2_STATUS), m_sheet(sheet), m_modelName(DriverModelName()) {}

// The profile is loaded before the first Refresh, because ShowProfile asks m_profile what to
// display. The progress dialog covers the load and the first instrument read, and is closed only
// if it could be created.
bool CInstrumentStatus::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  hubrix::later::CMsgDlg progress(this);
  progress.m_strCaption = m_modelName;
  progress.m_bHideCancel = 1;
  const bool shown = progress.Create(this);
  StartTimer();
  m_profile.Load(stComm.szSerialNumber);
  CheckDlgButton(IDC_ST_CALVENTO, m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
  Refresh();
  if (shown) progress.Close();
  m_bCreated = true;
  return true;
}

// A failed start leaves m_timer at 0, so the next OnSetActive tries again.
void CInstrumentStatus::StartTimer() {
  m_timer = SetTimer(kTimerId, kTimerMs);
  if (m_timer == 0) MessageBoxById(IDS_TIMER_FAILED, MB_OK | MB_ICONEXCLAMATION);
}

// Clearing m_timer makes a repeated call harmless, as when OnDestroy follows OnKillActive.
void CInstrumentStatus::StopTimer() {
  if (m_timer != 0) KillTimer(m_timer);
  m_timer = 0;
}

bool CInstrumentStatus::OnSetActive() {
  const bool result = plat::ui::PropertyPage::OnSetActive();
  // Refreshing at once avoids showing old values until the next tick. The timer may already run
  // from OnInitDialog, hence the test before starting it.
  Refresh();
  if (m_timer == 0) StartTimer();
  return result;
}

bool CInstrumentStatus::OnKillActive() {
  StopTimer();
  return plat::ui::PropertyPage::OnKillActive();
}

void CInstrumentStatus::OnTimer(std::uintptr_t id) {
  if (id == kTimerId) Refresh();
}

bool CInstrumentStatus::OnCommand(int id, int code) {
  if (id == IDC_ST_CALVENTO && code == plat::ui::kBnClicked) {
    // Only the sheet's copy of the switch changes here. The driver's own switch keeps its value
    // while the panel is open, and Cancel leaves it untouched.
    m_sheet.m_bCalventoEnabled = IsDlgButtonChecked(IDC_ST_CALVENTO) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

void CInstrumentStatus::OnOK() { m_profile.Release(); }

void CInstrumentStatus::OnCancel() { m_profile.Release(); }

void CInstrumentStatus::OnDestroy() {
  StopTimer();
  m_profile.Release();
}

void CInstrumentStatus::SetBox(int id, unsigned textId) { SetDlgItemText(id, Text(textId)); }

// Each box depends on fixed places in the status record. Character 2 serves two of them: 'R' shows
// Calibrated and Reflectance, 'T' Calibrated and Transmission, and 'B' shows Uncalibrated.
void CInstrumentStatus::ShowRecord(const char* record) {
  SetBox(IDC_ST_CALIBRATION, record[2] == 'R' || record[2] == 'T' ? IDS_CALIBRATED : IDS_UNCALIBRATED);
  SetBox(IDC_ST_MODE, record[2] == 'R' ? IDS_REFLECTANCE : IDS_TRANSMISSION);
  SetBox(IDC_ST_SPECULAR, record[0] == 'I' ? IDS_INCLUDED : record[0] == 'E' ? IDS_EXCLUDED : IDS_ERROR);
  SetBox(IDC_ST_APERTURE, Lookup(record[1], kApertures, IDS_UNKNOWN));
  SetBox(IDC_ST_VIEWER, Lookup(record[10], kViewer, IDS_ERROR));
  SetBox(IDC_ST_GEOMETRY, Lookup(record[7], kGeometry, IDS_ERROR));
  SetBox(IDC_ST_UV, UVText(record));
  // The firmware version is the four characters from 16 on, such as "6.01"; strnlen ends it
  // earlier if the record does.
  SetDlgItemText(IDC_ST_FIRMWARE, std::string(record + 16, strnlen(record + 16, 4)));
  const char* model = ModelNameForLetter(record[15], record[16]);
  if (model != nullptr) SetDlgItemText(IDC_ST_MODEL, model);
  else SetBox(IDC_ST_MODEL, IDS_UNKNOWN);
}

void CInstrumentStatus::ShowProfile() {
  plat::ui::Control* box = GetDlgItem(IDC_ST_CALVENTO);
  const bool loaded = m_profile.IsLoaded();
  if (box != nullptr) {
    box->EnableWindow(loaded);
    // Without a loaded profile the box is shown unchecked, but the sheet's switch keeps its value.
    box->SetCheck(loaded && m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
  }
  std::string text;
  if (!m_profile.IsAvailable()) {
    text = Text(IDS_NO_PROFILE_OBJECT);
  } else if (loaded) {
    text = m_sheet.m_bCalventoEnabled != 0 ? Text(IDS_PROFILE_ENABLED) : kProfileTurnedOff;
  } else {
    text = Text(IDS_NO_PROFILE);
    // The serial number takes the place of "%s" if the resource text has one; a text without it is
    // shown as it is.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, stComm.szSerialNumber);
  }
  SetDlgItemText(IDC_ST_PROFILE, text);
}

// Fills StatusRecord, which the settings page copies when it refreshes its own records. A failed
// read leaves the record's boxes with their earlier contents, and only the system box tells of the
// failure.
int CInstrumentStatus::Refresh() {
  int result = 111;
  if (stComm.bCommunications != 0) {
    result = ReadStatus(StatusRecord);
    if (result == 0) ShowRecord(StatusRecord);
  }
  unsigned system = IDS_COMM_ESTABLISHED;
  // Emulation takes precedence, so a failed or skipped read is not reported as a communications
  // failure while it is on.
  if (stComm.bEmulationMode != 0) system = IDS_EMULATING;
  else if (result != 0) system = IDS_COMM_FAILURE;
  SetBox(IDC_ST_SYSTEM, system);
  ShowProfile();
  SetDlgItemText(IDC_ST_SERIAL, stComm.szSerialNumber);
  return result;
}

}  // namespace gen2
