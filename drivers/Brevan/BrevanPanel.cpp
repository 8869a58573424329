// The Brevan control panel (a modal dialog with the instrument's status, the
// specular port buttons and the Show Warnings switch) and the Calibration
// Data dialog, in which the operator edits pulse numbers, white-tile values
// and the mechanical offset.
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "Brevan.h"
#include "BrevanIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"

namespace brevan {

namespace ui = plat::ui;

namespace {

constexpr std::uintptr_t kRefreshTimer = 1000;
constexpr std::uint32_t kRefreshMs = 5000;

// Refresh fills the fields at the start, on each timer tick and after a port switch. The class
// saves no settings itself; RunBrevanControlPanel reads its public members once the dialog has
// closed.
class CBrevanPanel : public ui::Dialog {
 public:
  CBrevanPanel() : ui::Dialog(IDD_BREVAN_PANEL) {}

  int m_bShowWarnings = 0;
  // Stays true once a visit to the data dialog has changed something, so a later visit without
  // changes does not undo it.
  bool m_bDataChanged = false;

  bool OnInitDialog() override {
    ui::Dialog::OnInitDialog();
    Refresh();
    StartTimer();
    return true;
  }
  void DoDataExchange(ui::DataExchange& dx) override { ui::DDX_Check(dx, IDC_PANEL_WARNINGS, m_bShowWarnings); }
  void OnTimer(std::uintptr_t id) override {
    if (id == kRefreshTimer) Refresh();
  }
  bool OnCommand(int id, int code) override {
    if (code == ui::kBnClicked) {
      switch (id) {
        case IDC_PANEL_INCLUDED:
          SetSpecularPort(COMM_SPECULAR_INCLUDED);
          return true;
        case IDC_PANEL_EXCLUDED:
          SetSpecularPort(COMM_SPECULAR_EXCLUDED);
          return true;
        case IDC_PANEL_CALIBRATION_DATA: {
          // The nested dialog runs its own message loop, so ticks would go on and Refresh would
          // query the instrument underneath it. The timer is restarted whatever the dialog
          // returns.
          KillTimer(kRefreshTimer);
          bool changed = false;
          if (RunCalibrationDataDialog(&changed) == IDOK && changed) m_bDataChanged = true;
          StartTimer();
          return true;
        }
        default:
          break;
      }
    }
    return ui::Dialog::OnCommand(id, code);
  }
  void OnOK() override {
    KillTimer(kRefreshTimer);
    ui::Dialog::OnOK();
  }
  // Closing the window stops the timer and takes the check box as well.
  void OnCancel() override {
    KillTimer(kRefreshTimer);
    // RunBrevanControlPanel stores the Show Warnings value after Cancel as well as after OK, so
    // the check box has to reach m_bShowWarnings before the dialog ends.
    UpdateData(true);
    EndDialog(IDCANCEL);
  }

 private:
  void StartTimer() {
    if (SetTimer(kRefreshTimer, kRefreshMs) == 0) MessageBoxById(IDS_TIMER_FAILED, MB_OK);
  }
  // The panel does not assume that the switch worked: Refresh asks for the status again and shows
  // the port the instrument reports. Without communications nothing is sent.
  void SetSpecularPort(int operation) {
    if (!stComm.bCommunications) return;
    [[maybe_unused]] ui::WaitCursor wait;
    char text[kReplyBufferCapacity] = {};
    ReadHead(operation, nullptr, nullptr, text);
    Refresh();
  }
  void ShowText(int id, unsigned textId) { SetDlgItemText(id, ::Text(textId)); }
  void Refresh() {
    int status = RESULT_OK;
    if (stComm.bCommunications) {
      char raw[kReplyBufferCapacity] = {};
      status = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw);
      if (status == RESULT_OK) {
        // The reply is read by character position. With "110100" the first two characters mean
        // calibrated, the third reflectance, the fourth specular excluded and the sixth the large
        // lens; the fifth is not used here. Both leading characters must be '1' for calibrated.
        ShowText(IDC_PANEL_CALIBRATION, raw[0] == '1' && raw[1] == '1' ? IDS_CALIBRATED : IDS_UNCALIBRATED);
        ShowText(IDC_PANEL_MODE, raw[2] == '1' ? IDS_TRANSMISSION : IDS_REFLECTANCE);
        ShowText(IDC_PANEL_SPECULAR, raw[3] == '0' ? IDS_INCLUDED : raw[3] == '1' ? IDS_EXCLUDED : IDS_ERROR);
        ShowText(IDC_PANEL_LENS, raw[5] == '0'   ? IDS_LENS_LARGE
                             : raw[5] == '1' ? IDS_LENS_SMALL
                             : raw[5] == '2' ? IDS_LENS_ULTRA_SMALL
                                             : IDS_ERROR);
      }
    }
    if (Emulating()) {
      ShowText(IDC_PANEL_SYSTEM, IDS_EMULATING);
    } else {
      // status is still RESULT_OK when nothing was asked, so a missing connection has to be tested
      // separately.
      ShowText(IDC_PANEL_SYSTEM, status != RESULT_OK || !stComm.bCommunications ? IDS_COMM_FAILURE : IDS_COMM_OK);
    }
    const auto date = ReadCalibrationDate();
    SetDlgItemText(IDC_PANEL_DATE, date ? FormatCalibrationDate(*date) : std::string("Not Available"));
  }
};

// ---- Calibration Data dialog ---------------------------------------------------

constexpr int kPulseSets = 3;
constexpr int kTileSets = 7;
constexpr int kTransmissionSet = 6;
// The stems whose calibration a change of each lens's pulse numbers voids.
const std::vector<const char*> kStemsOfLens[kPulseSets] = {
    {"LAV_SCI", "LAV_SCE", "TRANSMISSION"}, {"SAV_SCI", "SAV_SCE"}, {"USAV_SCI", "USAV_SCE"}};

// Edits a working copy. Accepted grid cells go straight into m_data, so moving between sets with
// the radio buttons loses nothing, while the INI stays untouched until OnOK. The offset remains in
// its edit field until then.
class CCalibrationDataDlg : public ui::Dialog {
 public:
  CCalibrationDataDlg() : ui::Dialog(IDD_CALIBRATION_DATA) {}

  bool m_bDataChanged = false;

  bool OnInitDialog() override {
    ui::Dialog::OnInitDialog();
    CenterWindow();
    // The buttons checked here must agree with the starting 0 of m_pulseSet and m_tileSet, or the
    // grids would show another set than the one selected.
    CheckRadioButton(IDC_DATA_PULSE_LARGE, IDC_DATA_PULSE_ULTRA, IDC_DATA_PULSE_LARGE);
    CheckRadioButton(IDC_DATA_TILE_FIRST, IDC_DATA_TILE_TRANSMISSION, IDC_DATA_TILE_FIRST);
    // -1 is allowed because ReadCalibrationData uses it for a missing number, and the grid has to
    // be able to hold it.
    SetUpGrid(IDC_DATA_PULSE_GRID, ui::CellType::MakeInteger(-1, 1000));
    SetUpGrid(IDC_DATA_TILE_GRID, ui::CellType::MakeDecimal(-1.0, 100.0, 2));
    m_data = ReadCalibrationData();
    // Kept as the baseline for OnOK: a pulse number that is changed and then typed back counts as
    // unchanged and voids no calibration.
    m_loaded = m_data.pulses;
    SetDlgItemInt(IDC_DATA_OFFSET, m_data.mechanicalOffset);
    ShowPulses();
    ShowTiles();
    return true;
  }

  bool OnCommand(int id, int code) override {
    if (code == ui::kBnClicked) {
      // The ids of a group have to be consecutive, because the distance from the first one is the
      // index of the set: the third pulse button gives 2, the USAV pulses.
      if (id >= IDC_DATA_PULSE_LARGE && id <= IDC_DATA_PULSE_ULTRA) {
        m_pulseSet = id - IDC_DATA_PULSE_LARGE;
        ShowPulses();
        return true;
      }
      if (id >= IDC_DATA_TILE_FIRST && id <= IDC_DATA_TILE_TRANSMISSION) {
        m_tileSet = id - IDC_DATA_TILE_FIRST;  // the last one is the transmission set
        ShowTiles();
        return true;
      }
    }
    return ui::Dialog::OnCommand(id, code);
  }

  bool OnNotify(const ui::Notification& n) override {
    if (n.code == ui::kGridCellRefused && (n.id == IDC_DATA_PULSE_GRID || n.id == IDC_DATA_TILE_GRID)) {
      // The cell keeps its value; the operator is told what it takes.
      MessageBoxText(n.id == IDC_DATA_PULSE_GRID ? "Please enter an integer between -1 and 1000."
                                                 : "Please enter a number between -1.00 and 100.00.",
                     MB_OK | MB_ICONEXCLAMATION);
      return true;
    }
    if (n.code != ui::kGridCellChanged || n.row < 1 || n.row > kChannels) return false;
    auto* grid = Item<ui::Grid>(n.id);
    if (grid == nullptr) return false;
    const std::string text = grid->GetCellText(n.col, n.row);
    const auto row = static_cast<std::size_t>(n.row - 1);
    if (n.id == IDC_DATA_PULSE_GRID) {
      // ParseStoredInteger takes the leading digits, so "7.9" would be stored as 7. A text it
      // refuses, or a number out of range, leaves m_data and the changed flag as they were.
      const auto v = ParseStoredInteger(text);
      if (!v || *v < -1 || *v > 1000) return true;  // not a pulse number: nothing stored
      m_data.pulses[static_cast<std::size_t>(m_pulseSet)][row] = static_cast<int>(*v);
    } else if (n.id == IDC_DATA_TILE_GRID) {
      const auto v = ParseStoredDecimal(text);
      if (!v || *v < -1.0 || *v > 100.0) return true;
      m_data.tiles[static_cast<std::size_t>(m_tileSet)][row] = *v;
    } else {
      return false;
    }
    m_bDataChanged = true;
    return true;
  }

  void OnOK() override {
    // The offset goes out as two bytes: a text that is not wholly such a
    // number is refused before anything is asked or saved.
    const std::optional<int> offset = TypedOffset();
    if (!offset) {
      MessageBoxText("Please enter an integer between 0 and 65535.", MB_OK | MB_ICONEXCLAMATION);
      return;  // the dialog stays open
    }
    bool changed[kPulseSets] = {};
    std::string list;
    const unsigned names[kPulseSets] = {IDS_LENS_LARGE, IDS_LENS_SMALL, IDS_LENS_ULTRA_SMALL};
    for (int a = 0; a < kPulseSets; ++a) {
      changed[a] = m_data.pulses[static_cast<std::size_t>(a)] != m_loaded[static_cast<std::size_t>(a)];
      if (!changed[a]) continue;
      if (!list.empty()) list += " & ";
      list += (a == 0 ? " " : "") + Text(names[a]);
    }
    if (!list.empty()) {
      // An answer other than Yes drops the edits of this visit, tiles and offset included, yet the
      // dialog still ends with IDOK.
      if (MessageBoxText(TextWith(IDS_PULSES_CHANGED, list + "\n").c_str(), MB_YESNO) != IDYES) {
        EndDialog(IDOK);  // nothing saved; the caller reloads what is stored
        return;
      }
    }
    m_data.mechanicalOffset = *offset;
    if (!WriteCalibrationData(m_data)) {
      const std::string why = "The calibration data could not be saved: " + plat::profile::LastProfileError();
      MessageBoxText(why.c_str(), MB_OK | MB_ICONERROR);
      return;  // the dialog stays open
    }
    // Energies are computed with the pulse numbers, so those stored under the old numbers no
    // longer fit. A change for the small lens clears SAV_SCI and SAV_SCE; one for the large lens
    // also clears TRANSMISSION, because LoadSettings uses the LAV pulses in that mode. This comes
    // after the save, so that a calibration is not voided when the save was reported as failed.
    for (int a = 0; a < kPulseSets; ++a) {
      if (!changed[a]) continue;
      for (const char* stem : kStemsOfLens[a]) {
        ClearCalibrationDate(stem);
        ClearEnergies(stem);
      }
    }
    EndDialog(IDOK);
  }

  void OnCancel() override {
    m_bDataChanged = false;
    EndDialog(IDCANCEL);
  }

 private:
  void SetUpGrid(int id, const ui::CellType& type) {
    auto* grid = Item<ui::Grid>(id);
    if (grid == nullptr) return;
    grid->SetMaxCols(1);
    grid->SetMaxRows(kChannels);
    for (int c = 0; c < kChannels; ++c) {
      char head[16];
      std::snprintf(head, sizeof head, "%d nm", ChannelWavelength(c));
      grid->SetRowHeader(c + 1, head);
    }
    grid->SetCellType(1, 0, type);
  }
  template <class Values>
  void Show(int id, const Values& values) {
    auto* grid = Item<ui::Grid>(id);
    if (grid == nullptr) return;
    for (int c = 0; c < kChannels; ++c) grid->SetCellValue(1, c + 1, values[static_cast<std::size_t>(c)]);
  }
  void ShowPulses() { Show(IDC_DATA_PULSE_GRID, m_data.pulses[static_cast<std::size_t>(m_pulseSet)]); }
  void ShowTiles() { Show(IDC_DATA_TILE_GRID, m_data.tiles[static_cast<std::size_t>(m_tileSet)]); }
  // The offset edit's whole text (blanks around it aside) as an offset of
  // two bytes; nothing for anything else.
  std::optional<int> TypedOffset() const {
    std::string text = GetDlgItemText(IDC_DATA_OFFSET);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    int value = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end test refuses "12.5"
    // and "12x". A leading plus sign is refused too, and 70000 fails the two-byte limit.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 0xFFFF) return std::nullopt;
    return value;
  }

  CalibrationData m_data;
  std::array<Pulses, kPulseSets> m_loaded{};
  int m_pulseSet = 0;
  int m_tileSet = 0;
};

// OnCommand turns button ids into tile set indexes by subtraction; this stops the build when the
// ids no longer span the seven sets.
static_assert(IDC_DATA_TILE_TRANSMISSION - IDC_DATA_TILE_FIRST == kTransmissionSet);
static_assert(kTileSets == 7);

std::string IntlString(const char* key, const char* def) {
  return plat::profile::GetString("intl", key, def, "WIN.INI");
}

int IntlInt(const char* key, int def) {
  const auto v = ParseStoredInteger(IntlString(key, ""));
  return v ? static_cast<int>(*v) : def;
}

}  // namespace

// Gives local date and time in the order and with the separators of the intl settings. With iDate
// 1, iTime 0 and the default separators, 7 March 2024 at 14:05 becomes "7/03/24  2:05PM": tm_year
// 124 % 100 is 24, the day goes first and 14 % 12 is 2.
std::string FormatCalibrationDate(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "Not Available";
  const int year = tm.tm_year % 100;
  const int month = tm.tm_mon + 1;
  const int day = tm.tm_mday;
  int first = month, second = day, third = year;
  switch (IntlInt("iDate", 0)) {
    case 1: first = day; second = month; third = year; break;
    case 2: first = year; second = month; third = day; break;
    default: break;
  }
  const std::string sDate = IntlString("sDate", "/");
  const std::string sTime = IntlString("sTime", ":");
  char date[64], time[64];
  std::snprintf(date, sizeof date, "%d%s%02d%s%02d", first, sDate.c_str(), second, sDate.c_str(), third);
  if (IntlInt("iTime", 0) == 1) {
    std::snprintf(time, sizeof time, "%02d%s%02d", tm.tm_hour, sTime.c_str(), tm.tm_min);
  } else {
    // Hours 0 and 12 both leave the remainder 0 and are shown as 12: half past midnight is
    // "12:30AM".
    const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    const std::string suffix = tm.tm_hour < 12 ? IntlString("s1159", "AM") : IntlString("s2359", "PM");
    std::snprintf(time, sizeof time, "%d%s%02d%s", hour, sTime.c_str(), tm.tm_min, suffix.c_str());
  }
  return std::string(date) + "  " + time;
}

// changed may be null. It is set to true only for IDOK with an accepted grid edit, which includes
// the case where the operator then declined to save.
int RunCalibrationDataDialog(bool* changed) {
  CCalibrationDataDlg dlg;
  const auto result = dlg.DoModal();
  if (changed != nullptr) *changed = result == IDOK && dlg.m_bDataChanged;
  return static_cast<int>(result);
}

int RunBrevanControlPanel() {
  CBrevanPanel panel;
  panel.m_bShowWarnings = g_brevan.showWarnings;
  const auto result = panel.DoModal();
  if (result == -1) {
    MessageBoxById(IDS_BREVAN_PANEL_FAILED, MB_OK);
    return -1;
  }
  if (panel.m_bDataChanged) {
    // LoadSettings overwrites g_brevan.showWarnings with the stored value, so the panel's choice
    // has to be applied after this block. The validation then checks the reloaded numbers and may
    // itself offer the data dialog again.
    LoadSettings();
    ValidateCalibrationData();
  }
  g_brevan.showWarnings = panel.m_bShowWarnings != 0 ? 1 : 0;
  StoreShowWarnings(g_brevan.showWarnings);
  return static_cast<int>(result);
}

}  // namespace brevan
