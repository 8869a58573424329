// The Tamberly control panel: a sheet with the status page (dialog 8000: the
// positions of the motorised parts), the standardization-mode page (dialog
// 5002: select, delete, create) and the calibration-expiry page.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "Gen3CalibrationPage.h"
#include "Gen3Panel.h"
#include "TamberlyModule.h"
#include "TamberlyResourceIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/LaterMsgDlg.h"
#include "panel/MessageBox.h"
#include "profile/LaterProfileClient.h"
#include "text/TextHelpers.h"

using namespace tamberly;

namespace {

// Both pages use this one id. Each starts its timer in OnSetActive and kills it in OnKillActive,
// so a hidden page stops polling the instrument.
constexpr std::uintptr_t kTimerId = 1000;
constexpr std::uint32_t kTimerMs = 5000;
// Asked for before each motor query and before the plate read; one full Refresh makes six such
// queries, so it sleeps about 300 ms.
constexpr std::uint32_t kQueryPauseMs = 50;
constexpr char kTimerFailed[] = "Cannot START the Control-Panel timer!";

// Size text ("06D6") in inches, "%1.3f".
std::string Inches(const std::string& size) {
  char text[32];
  // The text is hexadecimal thousandths of an inch: "06D6" is 1750, which prints as "1.750". Text
  // without hex digits reads as zero and prints "0.000".
  plat::FormatDecimal(text, sizeof text, "%1.3f", std::strtol(size.c_str(), nullptr, 16) / 1000.0);
  return text;
}

// Any text other than the three known registers, an empty one included, gives the error id.
// FillModeList tests for that id to decide whether the UV combo needs an extra entry.
unsigned UvText(const std::string& uv) {
  if (uv == "0000") return IDS_TAMBERLY_UV_EXCLUDED;
  if (uv == "0001") return IDS_TAMBERLY_UV_NOMINAL;
  if (uv == "0002") return IDS_TAMBERLY_UV_CALIBRATED;
  return IDS_TAMBERLY_ERROR;
}

// 1.750, 1.000, 0.500, 0.250 and 0.125 inches. The order must match the lens combo rows and the
// string ids counted up from IDS_TAMBERLY_LENS_1750, because FillModeList and Create go from one
// to the other by index alone.
constexpr const char* kLensSizes[] = {"06D6", "03E8", "01F4", "00FA", "007D"};

class CControlPanel;

// Shows the live state of the instrument. Refresh does all the drawing and runs on activation, on
// each timer tick and after a click on the Calvento box. The page keeps no instrument data of its
// own: it reads the descriptor and the Calvento flag through the sheet.
class CStatusPage : public plat::ui::PropertyPage {
 public:
  // The sheet passes itself while it is still being constructed, so this constructor may store the
  // reference but must not read the sheet's members.
  explicit CStatusPage(CControlPanel& sheet) : plat::ui::PropertyPage(IDD_TAMBERLY_STATUS), m_sheet(sheet) {}
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override {
    KillTimer(kTimerId);
    return plat::ui::PropertyPage::OnKillActive();
  }
  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) Refresh();
  }
  bool OnCommand(int id, int code) override;
  void OnOK() override {
    // The timer stops before the profile is released, because Refresh asks m_profile for its
    // state.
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
  // texts is indexed by the motor position and only its first count entries are filled; uncertain
  // is the text for every other outcome.
  void ShowPosition(int id, char item, const unsigned (&texts)[5], int count, unsigned uncertain);
  CControlPanel& m_sheet;
  // Loaded once in OnInitDialog for the descriptor's serial number and released on OK or Cancel;
  // Refresh only queries it.
  hubrix::later::CProfileClient m_profile{hubrix::later::CProfileClient::Form::ThirdDriver};
};

// Lists the standardized modes and lets the operator select, delete or create one. List rows and
// instrument slots are different numbers, because slots that are not standardized get no row.
// Handlers therefore go from the selected row to its slot through SelectedSlot before they touch
// the instrument.
class CStandardizationModePage : public plat::ui::PropertyPage {
 public:
  CStandardizationModePage() : plat::ui::PropertyPage(IDD_TAMBERLY_MODES) {}
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnKillActive() override {
    KillTimer(kTimerId);
    return plat::ui::PropertyPage::OnKillActive();
  }
  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) ShowPortPlate();
  }
  void OnOK() override {
    KillTimer(kTimerId);
    // ReadHead makes the same exchange on COMM_CLOSE. This page does not override OnCancel, so
    // here it belongs to OK only.
    ExchangeSettings(true, true);
    plat::ui::PropertyPage::OnOK();
  }
  bool OnCommand(int id, int code) override;
  bool OnNotify(const plat::ui::Notification& n) override;

 private:
  void Wait(unsigned textId);
  void EndWait() { m_wait.Close(); }
  void FillModeList();
  void ShowPortPlate();
  void Select();
  void Delete();
  void Create();
  int SelectedSlot() const;
  // Select is offered only for a row that exists and is not already the current mode. Call this
  // after every change of m_selected or m_current.
  void EnableSelect() {
    if (plat::ui::Control* c = GetDlgItem(IDC_TAMBERLY_SELECT)) c->EnableWindow(m_selected >= 0 && m_selected != m_current);
  }
  plat::ui::ListView* List() { return dynamic_cast<plat::ui::ListView*>(GetDlgItem(IDC_TAMBERLY_MODE_LIST)); }

  hubrix::later::CMsgDlg m_wait;
  // Both are list rows, not slots; -1 means none.
  int m_current = -1, m_selected = -1;
};

// Owns the three pages as members and the state they share. The Calvento flag is a working copy:
// ControlPanel fills it beforehand and copies it back to stComm afterwards, so a click on the box
// does not reach the driver at once.
class CControlPanel : public plat::ui::PropertySheet {
 public:
  CControlPanel() : plat::ui::PropertySheet(kModelName), m_statusPage(*this) {
    SetTitle(kModelName);
    flags() &= ~plat::ui::kPshHasHelp;
    flags() |= plat::ui::kPshNoApplyNow;
    // The sheet is handed the addresses of its own members, so the pages live exactly as long as
    // it does.
    AddPage(&m_statusPage);
    AddPage(&m_modePage);
    AddPage(&m_calibrationPage);
  }
  // Points at the driver's global descriptor, not at a copy, so each Refresh sees the current
  // communication state.
  InstrumentDescriptorEx* m_pComm = &stComm;
  int m_bCalventoEnabled = 0;
  int m_nApertureAtCalibration = 0;
  CStatusPage m_statusPage;
  CStandardizationModePage m_modePage;
  hubrix::gen3::CCalibrationPage m_calibrationPage;
};

// ---- Status page ---------------------------------------------------------------

bool CStatusPage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  m_profile.Load(m_sheet.m_pComm->szSerialNumber);
  CheckDlgButton(IDC_TAMBERLY_CALVENTO, m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
  return true;
}

bool CStatusPage::OnSetActive() {
  const bool active = plat::ui::PropertyPage::OnSetActive();
  // A zero return means no timer. The page stays usable, but is then redrawn only on activation
  // and on a click.
  if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxText(kTimerFailed, MB_OK | MB_ICONEXCLAMATION);
  // Drawn at once, since the first tick comes only after five seconds.
  Refresh();
  return active;
}

bool CStatusPage::OnCommand(int id, int code) {
  if (id == IDC_TAMBERLY_CALVENTO) {
    m_sheet.m_bCalventoEnabled = IsDlgButtonChecked(IDC_TAMBERLY_CALVENTO) != 0 ? 1 : 0;
    Refresh();
    return true;
  }
  return plat::ui::PropertyPage::OnCommand(id, code);
}

// Starts from the uncertain text and replaces it only when the query succeeds and the position
// lies within count. For the UV motor with count 3, "0001" shows texts[1], the nominal text, while
// "0003" stays uncertain.
void CStatusPage::ShowPosition(int id, char item, const unsigned (&texts)[5], int count, unsigned uncertain) {
  plat::Sleep(kQueryPauseMs);
  std::string position;
  unsigned text = uncertain;
  if (QueryMotor(item, position) == 0) {
    const int index = static_cast<int>(std::strtol(position.c_str(), nullptr, 16));
    if (position != "FFFF" && index >= 0 && index < count) text = texts[index];
  }
  SetDlgItemText(id, LoadDriverText(text));
}

// Works in two independent halves: the instrument fields, filled only while communicating, and the
// Calvento lines, updated in any case. A failed status query leaves the instrument fields with
// their previous text and changes only the system line.
void CStatusPage::Refresh() {
  const InstrumentDescriptorEx& comm = *m_sheet.m_pComm;
  unsigned system = IDS_TAMBERLY_COMM_FAILURE;
  if (comm.bCommunications == 1) {
    char status[kReadHeadTextSize] = {};
    // ReadHead refreshes the status and, outside emulation, connects first if there is no
    // connection, so a failed connect also shows up in this result.
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, status);
    if (result == 0) {
      // The fields are decoded from the global text that ReadHead has just refreshed: an 'X' at
      // position 0 means uncalibrated, and position 2 holds 'I' or 'E' for the specular component.
      const char* code = g_szInstrumentStatus;
      SetDlgItemText(IDC_TAMBERLY_CALIBRATION_EDIT,
                     LoadDriverText(code[0] == 'X' ? IDS_TAMBERLY_UNCALIBRATED : IDS_TAMBERLY_CALIBRATED));
      SetDlgItemText(IDC_TAMBERLY_MODE_EDIT, LoadDriverText(IDS_TAMBERLY_REFLECTANCE));
      SetDlgItemText(IDC_TAMBERLY_SPECULAR_EDIT, LoadDriverText(code[2] == 'I'   ? IDS_TAMBERLY_INCLUDED
                                                                : code[2] == 'E' ? IDS_TAMBERLY_EXCLUDED
                                                                                 : IDS_TAMBERLY_ERROR));
      // ShowPosition takes arrays of exactly five, so shorter tables are padded with zeros. The
      // count passed with each table must equal its real entries, or a zero would be loaded as a
      // string id.
      static constexpr unsigned kUv[5] = {IDS_TAMBERLY_UV_EXCLUDED, IDS_TAMBERLY_UV_NOMINAL, IDS_TAMBERLY_UV_CALIBRATED};
      static constexpr unsigned kAperture[5] = {IDS_TAMBERLY_APERTURE_RETRACTED, IDS_TAMBERLY_APERTURE_INSERTED};
      static constexpr unsigned kLens[5] = {IDS_TAMBERLY_LENS_1750, IDS_TAMBERLY_LENS_1000, IDS_TAMBERLY_LENS_0500,
                                            IDS_TAMBERLY_LENS_0250, IDS_TAMBERLY_LENS_0125};
      static constexpr unsigned kTile[5] = {IDS_TAMBERLY_TILE_RETRACTED, IDS_TAMBERLY_TILE_INSERTED};
      static constexpr unsigned kMirror[5] = {IDS_TAMBERLY_MIRROR_RETRACTED, IDS_TAMBERLY_MIRROR_INSERTED};
      ShowPosition(IDC_TAMBERLY_UV_EDIT, '2', kUv, 3, IDS_TAMBERLY_UV_UNCERTAIN);
      ShowPosition(IDC_TAMBERLY_APERTURE_EDIT, '3', kAperture, 2, IDS_TAMBERLY_APERTURE_UNCERTAIN);
      plat::Sleep(kQueryPauseMs);
      std::string plate;
      // If this read fails the old plate text stays, unlike the motor fields, which change to
      // their uncertain text.
      if (ReadDevice(plate, nullptr) == 0)
        SetDlgItemText(IDC_TAMBERLY_PLATE_EDIT, plate == "0000" ? std::string("INVALID Plate!") : Inches(plate));
      ShowPosition(IDC_TAMBERLY_ZOOM_EDIT, '4', kLens, 5, IDS_TAMBERLY_LENS_UNCERTAIN);
      ShowPosition(IDC_TAMBERLY_TILE_EDIT, '5', kTile, 2, IDS_TAMBERLY_TILE_UNCERTAIN);
      ShowPosition(IDC_TAMBERLY_MIRROR_EDIT, '1', kMirror, 2, IDS_TAMBERLY_MIRROR_UNCERTAIN);
    }
    // Emulation is tested first, so it is shown even when the query returned an error.
    system = comm.bEmulationMode != 0 ? IDS_TAMBERLY_EMULATING
             : result != 0            ? IDS_TAMBERLY_COMM_FAILURE
                                      : IDS_TAMBERLY_COMM_ESTABLISHED;
  }
  SetDlgItemText(IDC_TAMBERLY_SYSTEM_STATUS, LoadDriverText(system));

  plat::ui::Control* box = GetDlgItem(IDC_TAMBERLY_CALVENTO);
  std::string line;
  // Three cases: Calvento not available, a profile loaded, or no profile for this serial number.
  // The box can be clicked only in the second. The other two clear the tick but leave the sheet's
  // flag as it is.
  if (!m_profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_TAMBERLY_CALVENTO, 0);
    line = LoadDriverText(IDS_TAMBERLY_CALVENTO_MISSING);
  } else if (m_profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    CheckDlgButton(IDC_TAMBERLY_CALVENTO, m_sheet.m_bCalventoEnabled != 0 ? 1 : 0);
    line = m_sheet.m_bCalventoEnabled != 0 ? LoadDriverText(IDS_TAMBERLY_CALVENTO_ENABLED)
                                           : std::string("Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    CheckDlgButton(IDC_TAMBERLY_CALVENTO, 0);
    const std::string format = LoadDriverText(IDS_TAMBERLY_CALVENTO_NO_PROFILE);
    const std::size_t at = format.find("%s");
    // The serial number is put in place of the first "%s" by hand, so the loaded text is never
    // used as a printf format. at + 2 skips the two characters of the marker; a text without it is
    // shown unchanged.
    line = at == std::string::npos ? format : format.substr(0, at) + comm.szSerialNumber + format.substr(at + 2);
  }
  SetDlgItemText(IDC_TAMBERLY_PROFILING, line);
  SetDlgItemText(IDC_TAMBERLY_SERIAL, comm.szSerialNumber);
}

// ---- Standardization modes page ------------------------------------------------

bool CStandardizationModePage::OnInitDialog() {
  plat::ui::PropertyPage::OnInitDialog();
  if (plat::ui::ListView* list = List()) {
    int column = 0;
    // The order fixes the column numbers that FillModeList writes to. Column 1, "Mode", matters
    // most, as SelectedSlot reads the slot back from it.
    for (const char* heading : {"Item", "Mode", "UV", "Lens (inches)", "Port Plate (inches)"})
      list->InsertColumn(column++, heading);
  }
  return true;
}

bool CStandardizationModePage::OnSetActive() {
  const bool active = plat::ui::PropertyPage::OnSetActive();
  if (SetTimer(kTimerId, kTimerMs) == 0) MessageBoxById(IDS_TAMBERLY_MODE_TIMER_FAILED, MB_OK | MB_ICONEXCLAMATION);
  FillModeList();
  ShowPortPlate();
  // Must follow FillModeList, which sets m_current. With both rows equal, EnableSelect leaves the
  // Select button disabled until another row is picked.
  m_selected = m_current;
  EnableSelect();
  return active;
}

// Opens the wait box, or only changes its message if the window already exists. Each call is
// paired with an EndWait on every path of the callers.
void CStandardizationModePage::Wait(unsigned textId) {
  m_wait.m_strCaption = kModelName;
  m_wait.m_bHideCancel = 1;
  if (m_wait.Handle() == 0) m_wait.Create(this);
  m_wait.SetMessage("Please wait...\n" + LoadDriverText(textId));
}

// Rebuilds the list and both combos from the instrument. It remembers the current record, reads
// every slot, then writes that record back, using the same WriteMode call with which Select makes
// a mode current.
void CStandardizationModePage::FillModeList() {
  Wait(IDS_TAMBERLY_RETRIEVING_MODES);
  ModeRecord current;
  // Slot -1 asks for the mode in force; the record itself says which slot that is.
  const bool haveCurrent = ReadMode(-1, &current) == 0;
  plat::ui::ListView* list = List();
  if (list != nullptr) list->DeleteAllItems();
  m_current = -1;
  int row = 0;
  for (int slot = 0; slot < kSlotCount && list != nullptr; ++slot) {
    ModeRecord record;
    // Skipped slots make rows and slots drift apart: if only slots 0 and 5 are standardized, slot
    // 5 becomes row 1 and is shown as item 2.
    if (ReadMode(slot, &record) != 0 || !record.Standardized()) continue;
    list->InsertItem(row, std::to_string(row + 1));
    list->SetItemText(row, 1, SlotText(slot));
    list->SetItemText(row, 2, LoadDriverText(UvText(record.uv)));
    list->SetItemText(row, 3, Inches(record.lens));
    list->SetItemText(row, 4, Inches(record.plate));
    // If the current mode is not standardized it has no row, and m_current stays -1.
    if (haveCurrent && SlotText(slot) == current.slot) m_current = row;
    ++row;
  }
  if (haveCurrent) {
    const int slot = static_cast<int>(std::strtol(current.slot.c_str(), nullptr, 16));
    // The range check also rejects a slot text such as "FFFF", which parses as 65535.
    if (slot >= 0 && slot < kSlotCount) WriteMode(slot, current);
  }
  if (list != nullptr) list->SetSelectedItem(m_current);
  if (auto* uv = dynamic_cast<plat::ui::Control*>(GetDlgItem(IDC_TAMBERLY_UV_COMBO))) {
    uv->ResetContent();
    for (unsigned id : {IDS_TAMBERLY_UV_EXCLUDED, IDS_TAMBERLY_UV_NOMINAL, IDS_TAMBERLY_UV_CALIBRATED}) {
      const int at = uv->AddString(LoadDriverText(id));
      // The string id is kept as item data, so Create can recognise the choice by id rather than
      // by its place in the combo.
      uv->SetItemData(at, id);
    }
    const unsigned now = UvText(current.uv);
    // An unknown UV register gets an extra error entry, so that the loop below has something to
    // select.
    if (now == IDS_TAMBERLY_ERROR) uv->SetItemData(uv->AddString(LoadDriverText(IDS_TAMBERLY_ERROR)), IDS_TAMBERLY_ERROR);
    for (int i = 0; i < uv->GetCount(); ++i)
      if (uv->GetItemData(i) == now) uv->SetCurSel(i);
  }
  if (auto* lens = dynamic_cast<plat::ui::Control*>(GetDlgItem(IDC_TAMBERLY_LENS_COMBO))) {
    lens->ResetContent();
    int selected = -1;
    for (int i = 0; i < 5; ++i) {
      lens->SetItemData(lens->AddString(LoadDriverText(IDS_TAMBERLY_LENS_1750 + static_cast<unsigned>(i))),
                        IDS_TAMBERLY_LENS_1750 + static_cast<unsigned>(i));
      if (current.lens == kLensSizes[i]) selected = i;
    }
    // For an unknown lens an error entry is added after the five sizes, at index 5. Create accepts
    // only indexes 0 to 4 and so keeps the lens of the current record.
    if (selected < 0) selected = lens->AddString(LoadDriverText(IDS_TAMBERLY_ERROR));
    lens->SetCurSel(selected);
  }
  EndWait();
}

// Runs on activation and on each tick, so changing the plate updates the Create button without
// further action. A failed read leaves text and button alone; "0000" blocks Create.
void CStandardizationModePage::ShowPortPlate() {
  std::string plate;
  if (ReadDevice(plate, nullptr) != 0) return;
  plat::ui::Control* create = GetDlgItem(IDC_TAMBERLY_CREATE);
  if (plate == "0000") {
    SetDlgItemText(IDC_TAMBERLY_PLATE_EDIT, LoadDriverText(IDS_TAMBERLY_INVALID_PLATE));
    if (create != nullptr) create->EnableWindow(false);
  } else {
    SetDlgItemText(IDC_TAMBERLY_PLATE_EDIT, Inches(plate));
    if (create != nullptr) create->EnableWindow(true);
  }
}

int CStandardizationModePage::SelectedSlot() const {
  auto* list = dynamic_cast<const plat::ui::ListView*>(const_cast<CStandardizationModePage*>(this)->GetDlgItem(IDC_TAMBERLY_MODE_LIST));
  if (list == nullptr || m_selected < 0 || m_selected >= list->GetItemCount()) return -1;
  // Column 1 holds the slot in hexadecimal, so "000A" gives slot 10 whatever row it is in.
  return static_cast<int>(std::strtol(list->GetItemText(m_selected, 1).c_str(), nullptr, 16));
}

bool CStandardizationModePage::OnNotify(const plat::ui::Notification& n) {
  if (n.id != IDC_TAMBERLY_MODE_LIST) return false;
  if (n.code == plat::ui::kLvnItemChanged || n.code == plat::ui::kNmDblClk) {
    // A double click only selects the row, like a single click; the mode is not switched until
    // Select is pressed.
    m_selected = n.item;
    EnableSelect();
  }
  return true;
}

bool CStandardizationModePage::OnCommand(int id, int code) {
  switch (id) {
    case IDC_TAMBERLY_SELECT: Select(); return true;
    case IDC_TAMBERLY_DELETE: Delete(); return true;
    case IDC_TAMBERLY_CREATE: Create(); return true;
    default: return plat::ui::PropertyPage::OnCommand(id, code);
  }
}

void CStandardizationModePage::Select() {
  const int slot = SelectedSlot();
  if (slot < 0) return;  // no row selected: nothing to do
  ModeRecord record;
  // The record is read again, because the list holds only formatted texts and lacks the flags and
  // the two other registers that WriteMode needs.
  if (ReadMode(slot, &record) == 0) WriteMode(slot, record);
  m_current = m_selected;
  EnableSelect();
}

void CStandardizationModePage::Delete() {
  const int slot = SelectedSlot();
  if (slot < 0) return;  // no row selected: nothing to do
  if (MessageBoxById(IDS_TAMBERLY_DELETE_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  if (DeleteMode(slot) != 0) {
    MessageBoxById(IDS_TAMBERLY_DELETE_FAILED, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  FillModeList();
}

// Builds the wanted mode from the combos and the fitted plate, refuses it if it exists or the
// table is full, and otherwise writes it to a free slot and calibrates. No path returns early, so
// the mode that was current is written back at the end in every case.
void CStandardizationModePage::Create() {
  ModeRecord before;
  const bool haveBefore = ReadMode(-1, &before) == 0;
  Wait(IDS_TAMBERLY_SEARCHING_MODES);
  // Starting from the current record gives a fallback: a lens or plate that cannot be determined
  // below keeps its current value. Flags and both result registers are cleared, as the new mode
  // has not been standardized yet.
  ModeRecord wanted = before;
  wanted.flags = "000";
  wanted.primary = wanted.secondary = "00000000";
  plat::ui::Control* uv = GetDlgItem(IDC_TAMBERLY_UV_COMBO);
  const auto uvId = uv != nullptr && uv->GetCurSel() >= 0 ? uv->GetItemData(uv->GetCurSel()) : 0;
  // Every choice other than excluded and nominal becomes "0002", including the error entry and no
  // selection.
  wanted.uv = uvId == IDS_TAMBERLY_UV_EXCLUDED ? "0000" : uvId == IDS_TAMBERLY_UV_NOMINAL ? "0001" : "0002";
  plat::ui::Control* lens = GetDlgItem(IDC_TAMBERLY_LENS_COMBO);
  const int lensIndex = lens != nullptr ? lens->GetCurSel() : -1;
  if (lensIndex >= 0 && lensIndex < 5) wanted.lens = kLensSizes[lensIndex];
  std::string plate;
  if (ReadDevice(plate, nullptr) == 0) wanted.plate = plate;
  const int found = FindStandardizationMode(wanted.uv, wanted.lens, wanted.plate);
  EndWait();
  if (found >= 0) {
    const std::string text = LoadDriverText(IDS_TAMBERLY_NOT_CREATED) + " " + LoadDriverText(IDS_TAMBERLY_MODE_EXISTS);
    MessageBoxText(text.c_str(), MB_OK | MB_ICONINFORMATION);
  } else {
    Wait(IDS_TAMBERLY_CREATING_MODE);
    const int slot = FindFreeSlot();
    if (slot < 0) {
      const std::string text = LoadDriverText(IDS_TAMBERLY_TABLE_FULL) + " " + LoadDriverText(IDS_TAMBERLY_DELETE_ONE);
      MessageBoxText(text.c_str(), MB_OK | MB_ICONINFORMATION);
      EndWait();
    } else {
      WriteMode(slot, wanted);
      // Closed before the refill, because FillModeList opens and closes the same wait box itself.
      EndWait();
      if (Calibrate() == 0) FillModeList();
    }
  }
  if (haveBefore) {
    const int slot = static_cast<int>(std::strtol(before.slot.c_str(), nullptr, 16));
    if (slot >= 0 && slot < kSlotCount) WriteMode(slot, before);
  }
}

}  // namespace

// RunControlPanel gets the sheet type and two callbacks. The first copies driver state into the
// sheet; the second copies the Calvento flag back, whatever its int argument says.
HUBRIX_EXPORT int ControlPanel() {
  return hubrix::gen3::RunControlPanel<CControlPanel>(
      IDS_TAMBERLY_PANEL_FAILED,
      [](CControlPanel& sheet) {
        sheet.m_bCalventoEnabled = stComm.bCalventoEnabled;
        sheet.m_nApertureAtCalibration = ApertureAtCalibration();
      },
      [](CControlPanel& sheet, int) {
        stComm.bCalventoEnabled = sheet.m_bCalventoEnabled;
        // The status is refreshed before it is copied, so the calibration status takes over what
        // the instrument reports after the panel's changes.
        RefreshStatus();
        CopyBoundedText(g_szCalibrationStatus, kStatusTextSize, g_szInstrumentStatus);
      });
}
