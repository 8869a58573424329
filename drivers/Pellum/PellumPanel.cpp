// The Pellum control panel: a status page that asks the instrument at every
// refresh, and a calibration page with the white-tile values in a grid next
// to the calibration-expiry limits; and the serial-number entry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <plat/com.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "Pellum.h"
#include "PellumIds.h"
#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/CalibrationPage.h"
#include "panel/DriverPanel.h"
#include "panel/MessageBox.h"
#include "res/CorePanelIds.h"
#include "res/CoreResourceIds.h"
#include "text/TextHelpers.h"

namespace pellum {
namespace {

namespace ui = plat::ui;

constexpr char kOutOfRange[] = "You must enter a value between 0.0 and 100.0";
constexpr char kInvalidAtOk[] =
    "An invalid White Tile value was entered. Please enter a number between 0.0 and 100.0.";
constexpr std::size_t kCellTextMax = 32;

// ---- Status page -------------------------------------------------------------

// The fields decoded from the six-letter summary.
constexpr StatusField kFields[] = {
    {IDC_STATUS_CALIBRATION, 0, -1, IDS_STATUS_UNCALIBRATED,
     {{'C', IDS_STATUS_CALIBRATED}, {'D', IDS_STATUS_CALIBRATED}}},
    {IDC_STATUS_MODE, -1, -1, IDS_STATUS_REFLECTANCE, {}},
    {IDC_PELLUM_LENS, 4, -1, IDS_STATUS_SMALL, {{'L', IDS_STATUS_LARGE}}},
    {IDC_PELLUM_APERTURE, 4, -1, IDS_STATUS_SMALL, {{'L', IDS_STATUS_LARGE}}},
    {IDC_STATUS_SPECULAR, 2, -1, IDS_STATUS_EXCLUDED, {{'I', IDS_STATUS_INCLUDED}}},
    {IDC_STATUS_UV, 3, -1, IDS_STATUS_UNKNOWN, {{'I', IDS_STATUS_INCLUDED}, {'O', IDS_STATUS_EXCLUDED}}},
};

const StatusPageForm& PellumForm() {
  static const StatusPageForm form = [] {
    StatusPageForm f = kCommonStatusPage;
    f.fields = kFields;
    f.fieldCount = static_cast<int>(std::size(kFields));
    f.textEmulating = IDS_STATUS_EMULATING;
    f.textFailure = IDS_STATUS_COMM_FAILURE;
    f.textEstablished = IDS_STATUS_COMM_OK;
    f.textTimerFailed = IDS_STATUS_TIMER_FAILED;
    f.textTimerFailedOnActivate = IDS_STATUS_TIMER_FAILED_2;
    f.textNoProfileObject = IDS_STATUS_NO_PROFILER;
    f.textNoProfile = IDS_STATUS_NO_PROFILE;
    f.textProfileEnabled = IDS_STATUS_PROFILE_ENABLED;
    f.textCannotLoad = 0;  // a sheet that cannot run says nothing
    f.calventoOnlyOnOk = true;
    return f;
  }();
  return form;
}

class CPellumStatusPage : public CStatusPage {
 public:
  explicit CPellumStatusPage(CControlPanel& sheet) : CStatusPage(sheet, PellumForm()) {}

  bool OnInitDialog() override {
    char scratch[8] = {};
    if (stComm.bCommunications != 0) QueryStatus(scratch);
    return CStatusPage::OnInitDialog();
  }

  // The period counts from the end of a refresh: a silent instrument takes
  // longer to answer than the period, and the operator must still get a turn.
  void OnTimer(std::uintptr_t id) override {
    CStatusPage::OnTimer(id);
    if (id == kTimerId) SetTimer(kTimerId, PellumForm().timerMs);
  }

  // The instrument is asked directly at every refresh; a failed query
  // keeps the fields as they were.
  void Refresh() override {
    if (stComm.bCommunications != 0) {
      char summary[8] = {};
      const int result = QueryStatus(summary);
      if (result == RESULT_OK) DecodeStatus(summary);
      SetFieldText(IDC_STATUS_SYSTEM, stComm.bEmulationMode != 0 ? IDS_STATUS_EMULATING
                                      : result != RESULT_OK      ? IDS_STATUS_COMM_FAILURE
                                                                 : IDS_STATUS_COMM_OK);
    } else {
      SetFieldText(IDC_STATUS_SYSTEM, IDS_STATUS_COMM_FAILURE);
    }
    RefreshProfile();
  }
};

// ---- Calibration page --------------------------------------------------------

// A cell's text as a number: the whole text (blanks around it aside), at
// most 32 characters; nothing for anything else.
bool CellNumber(const std::string& text, double& value) {
  if (text.size() > kCellTextMax) return false;
  // Decimal notation only: no hexadecimal, "inf" or "nan".
  if (text.find_first_not_of(" +-.0123456789eE") != std::string::npos) return false;
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  if (*s == '\0') return false;
  std::size_t used = 0;
  const double v = plat::ReadDecimal(s, &used).value_or(0.0);
  if (used == 0) return false;
  const char* end = s + used;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  value = v;
  return true;
}

bool InRange(double v) { return v >= 0.0 && v <= 100.0; }

class CPellumCalibrationPage : public CCalibrationPage {
 public:
  CPellumCalibrationPage() { m_adWhite.fill(-1.0); }

  bool OnInitDialog() override {
    CCalibrationPage::OnInitDialog();
    SetUpGrid();
    ReadWhiteTileData(m_adWhite);
    FillGrid();
    return true;
  }

  bool OnCommand(int id, int code) override {
    if (id == IDC_WHITE_ONLY && code == ui::kBnClicked) {
      char scratch[kExportTextSize] = {};
      WhiteCalibrate(scratch);
      return true;
    }
    return CCalibrationPage::OnCommand(id, code);
  }

  // A finished cell edit: refused with a message when it is no value of the
  // range; a new value marks the data changed.
  bool OnNotify(const ui::Notification& n) override {
    if (n.id != IDC_WHITE_GRID) return CCalibrationPage::OnNotify(n);
    if (n.code != ui::kGridCellChanged) return true;
    if (n.col != 1 || n.row < 1 || n.row > static_cast<int>(m_rows.size())) return true;
    auto* grid = Item<ui::Grid>(IDC_WHITE_GRID);
    if (grid == nullptr) return true;
    double value = 0;
    if (!CellNumber(grid->GetCellText(1, n.row), value) || !InRange(value)) {
      MessageBoxText(kOutOfRange, MB_OK);
      return true;
    }
    if (value != m_adWhite[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(n.row - 1)])])
      m_bWhiteChanged = 1;
    return true;
  }

  // Every row must hold a value of the range; then the values go to the
  // INI, to the instrument when one was changed, and the expiry limits are
  // written.  One invalid row: a message, nothing saved or sent, and the
  // sheet stays open (it does not end as if accepted).
  bool OnApply() override { return Apply(); }
  void OnOK() override { Apply(); }

  void OnCancel() override {}

  TileData m_adWhite{};
  int m_bWhiteChanged = 0;

 private:
  // One row per wavelength of the instrument's scan range.
  void SetUpGrid() {
    ReadConfiguration();
    const ScanRange range = CurrentScanRange();
    m_rows.clear();
    for (int nm = range.first; nm <= range.last; nm += range.step) {
      const int index = GridIndex(nm);
      if (index >= 0) {
        m_rows.push_back(index);
        m_wavelengths.push_back(nm);
      }
    }
    auto* grid = Item<ui::Grid>(IDC_WHITE_GRID);
    if (grid == nullptr) return;
    grid->SetMaxCols(1);
    grid->SetMaxRows(static_cast<int>(m_rows.size()));
    grid->SetColHeader(1, "White Tile Data");
    grid->SetColWidth(1, std::max(0, grid->GetClientRect().Width() - grid->GetColWidth(0)));
    char head[16];
    for (std::size_t r = 0; r < m_wavelengths.size(); ++r) {
      std::snprintf(head, sizeof head, "%d nm", m_wavelengths[r]);
      grid->SetRowHeader(static_cast<int>(r) + 1, head);
    }
    // Numbers with two decimals; the range is checked here, with its message.
    grid->SetCellType(1, 0, ui::CellType::MakeDecimal(1.0, 0.0, 2));
  }

  void FillGrid() {
    auto* grid = Item<ui::Grid>(IDC_WHITE_GRID);
    if (grid == nullptr) return;
    char text[32];
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
      plat::FormatDecimal(text, sizeof text, "%3.3f", m_adWhite[static_cast<std::size_t>(m_rows[r])]);
      grid->SetCellText(1, static_cast<int>(r) + 1, text);
    }
  }

  bool Apply() {
    ReadConfiguration();
    TileData values = m_adWhite;
    auto* grid = Item<ui::Grid>(IDC_WHITE_GRID);
    for (std::size_t r = 0; grid != nullptr && r < m_rows.size(); ++r) {
      double value = 0;
      if (!CellNumber(grid->GetCellText(1, static_cast<int>(r) + 1), value) || !InRange(value)) {
        MessageBoxText(kInvalidAtOk, MB_OK);
        return false;
      }
      values[static_cast<std::size_t>(m_rows[r])] = value;
    }
    StoreWhiteTileData(values);
    if (m_bWhiteChanged != 0) {
      // Both sets and the reset go out whatever happens to one of them; the
      // operator hears when the instrument could not be reached.
      const int ex = DownloadWhiteTileData("TD=EX\r", values);
      const int in = DownloadWhiteTileData("TD=IN\r", values);
      const int reset = ResetInstrument();
      if (ex != RESULT_OK || in != RESULT_OK || reset != RESULT_OK)
        MessageBoxById(IDS_NO_COMMUNICATIONS, MB_OK);
    }
    CCalibrationPage::OnOK();
    return true;
  }

  std::vector<int> m_rows;         // the grid index of each row
  std::vector<int> m_wavelengths;  // its wavelength
};

class CPellumPanel : public CControlPanel {
 public:
  CPellumPanel() : CControlPanel(PellumForm()), m_pellumStatus(*this) {
    RemovePage(&m_statusPage);
    RemovePage(&m_calibrationPage);
    AddPage(&m_pellumStatus);
    AddPage(&m_pellumCalibration);
  }

  CPellumStatusPage m_pellumStatus;
  CPellumCalibrationPage m_pellumCalibration;
};

// The profile object's class is known on this machine.
bool ProfilerRegistered() {
  plat::CLSID clsid{};
  return plat::CLSIDFromProgID(std::string_view("CVProfiler.ProfileV1"), &clsid) == plat::S_OK;
}

class CSerialNumberDlg : public ui::Dialog {
 public:
  CSerialNumberDlg() : ui::Dialog(IDD_SERIAL_NUMBER) {}

  bool OnInitDialog() override {
    ui::Dialog::OnInitDialog();
    if (auto* edit = GetDlgItem(IDC_SERIAL_NUMBER)) edit->SetLimitText(14);
    return true;
  }
  void OnOK() override {
    m_strSerial = GetDlgItemText(IDC_SERIAL_NUMBER);
    EndDialog(IDOK);
  }

  std::string m_strSerial;
};

}  // namespace

int RunControlPanel() {
  CPellumPanel panel;
  return RunDriverPanel(panel, 0);
}

}  // namespace pellum

// The operator types the serial number, which the instrument does not
// report.  Asked only where the profile object is installed; a text that is
// not valid brings the entry back, Cancel (or an entry that cannot be shown)
// leaves the serial number empty.
HUBRIX_EXPORT int EnterSerialNumber() {
  stComm.szSerialNumber[0] = '\0';
  if (!pellum::ProfilerRegistered()) return 0;
  for (;;) {
    pellum::CSerialNumberDlg dialog;
    if (dialog.DoModal() != IDOK) return 0;
    const std::string candidate = pellum::kSerialPrefix + dialog.m_strSerial;
    if (pellum::ValidSerialNumber(candidate) && SetBoundedText(stComm.szSerialNumber, candidate.c_str())) return 0;
  }
}
