// The Cresk tile data files (<driver folder>\Cresk\<serial>.INI) and the
// tile dialog in which the reference remissions are typed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/number.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui.h>

#include "CreskModule.h"
#include "CreskResourceIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "hubrix/TVRegistry.h"
#include "panel/MessageBox.h"

namespace cresk {

namespace {

// Keeps an instrument's reference remissions and raw calibration counts in a profile file named
// after its serial number, and lets the user type the remissions in a grid. TileDataPath builds
// the name from stComm.szSerialNumber, so the serial number has to be known before anything is
// loaded or saved. OpenTileData turns that name into an existing file, and the section helpers map
// channel indexes to wavelength keys. In emulation reads still take place, but no file is made or
// written.
constexpr const char* kWhiteRemission = "WHITE_STANDARD_REMISSION";
constexpr const char* kBlackRemission = "BLACK_STANDARD_REMISSION";

// Channel 0 is "400nm" and channel 3 is "460nm"; existing files are found by these keys, so a
// changed spelling would make their values read as missing.
std::string ChannelKey(int k) { return std::to_string(400 + 20 * k) + "nm"; }

// Creates every folder of `path` (split at backslashes) that is missing.
void EnsureDirectory(const std::string& path) {
  // The search starts one past the last backslash, and the text after the final one is not made a
  // folder, so a file path can be passed: "C:\A\B.INI" creates "C:\A" and skips "C:".
  std::size_t at = 0;
  while ((at = path.find('\\', at + 1)) != std::string::npos) {
    const std::string prefix = path.substr(0, at);
    if (prefix.empty() || prefix.back() == ':') continue;
    // With an error code the call does not throw; a folder that cannot be made shows later as a
    // file that does not open.
    std::error_code ec;
    // (the mapped drive itself may be missing: it is made with the first folder)
    std::filesystem::create_directories(plat::MapPath(prefix), ec);
  }
}

bool Emulating() { return stComm.bEmulationMode != 0; }

// The file, created empty (with its folders) when it does not exist; never
// made in emulation.  Empty when there is none to use (no serial number).
std::string OpenTileData() {
  const std::string path = TileDataPath();
  if (path.empty() || Emulating()) return path;
  if (!std::filesystem::exists(plat::MapPath(path))) {
    EnsureDirectory(path);
    // Append mode creates the file without truncating one that appeared since the test. A failed
    // open is passed over and the path is still returned.
    if (std::FILE* f = std::fopen(plat::MapPath(path).c_str(), "ab")) std::fclose(f);
  }
  return path;
}

// A missing key, or no file name, gives -1, which LoadReferenceRemissions takes as missing. Text
// that yields no number gives 0.0, which is not negative and is left to the range check.
void ReadSection(const std::string& file, const char* section, Channels& values) {
  for (int k = 0; k < kChannels; ++k) {
    const std::string text = file.empty() ? "-1.0" : plat::profile::GetString(section, ChannelKey(k), "-1.0", file);
    values[static_cast<std::size_t>(k)] = plat::ReadDecimal(text).value_or(0.0);
  }
}

// Nothing is written in emulation or without a file.
void WriteSection(const std::string& file, const char* section, const Channels& values) {
  if (file.empty() || Emulating()) return;
  for (int k = 0; k < kChannels; ++k) {
    char text[64];
    // The file keeps two decimals, so 95.126 is read back as 95.13.
    plat::FormatDecimal(text, sizeof text, "%3.2f", values[static_cast<std::size_t>(k)]);
    plat::profile::WriteString(section, ChannelKey(k), text, file);
  }
}

void WriteCounts(const char* section, const Counts& counts) {
  if (Emulating()) return;
  const std::string file = OpenTileData();
  if (file.empty()) return;
  for (int k = 0; k < kChannels; ++k)
    plat::profile::WriteString(section, ChannelKey(k), std::to_string(counts[static_cast<std::size_t>(k)]), file);
}

// The caller fills m_white and m_black before DoModal; the grid shows them and writes edits
// straight back into them. Cancelling is therefore handled by the caller, which must not copy them
// out unless the dialog ended with OK.
class CRemissionDlg : public plat::ui::Dialog {
 public:
  CRemissionDlg() : plat::ui::Dialog(IDD_CRESK_REMISSION) {}

  bool OnInitDialog() override {
    plat::ui::Dialog::OnInitDialog();
    m_grid = Item<plat::ui::Grid>(IDC_CRESK_GRID);
    if (m_grid != nullptr) {
      m_grid->SetMaxCols(2);
      m_grid->SetMaxRows(kChannels);
      m_grid->SetColHeader(1, "White");
      m_grid->SetColHeader(2, "Black");
      m_grid->SetCellType(0, 0, plat::ui::CellType::MakeDecimal(-1.00, 100.00, 3));
      for (int k = 0; k < kChannels; ++k) {
        char head[32];
        std::snprintf(head, sizeof head, "%d nm", 400 + 20 * k);
        m_grid->SetRowHeader(k + 1, head);
        for (int col = 1; col <= 2; ++col) {
          char text[32];
          plat::FormatDecimal(text, sizeof text, "%3.3f", (col == 1 ? m_white : m_black)[static_cast<std::size_t>(k)]);
          m_grid->SetCellText(col, k + 1, text);
        }
      }
    }
    if (m_bHideDisk)
      if (plat::ui::Control* disk = GetDlgItem(IDC_CRESK_HAVE_DISK)) disk->ShowWindow(false);
    return true;
  }

  bool OnNotify(const plat::ui::Notification& n) override {
    if (n.id != IDC_CRESK_GRID || n.code != plat::ui::kGridCellChanged || m_grid == nullptr) return false;
    // Row and column 0 are headers. Grid rows count from 1 and channels from 0, so row 4 is
    // channel 3, 460 nm.
    if (n.row < 1 || n.row > kChannels || (n.col != 1 && n.col != 2)) return true;
    const double value = plat::ReadDecimal(m_grid->GetCellText(n.col, n.row)).value_or(0.0);
    (n.col == 1 ? m_white : m_black)[static_cast<std::size_t>(n.row - 1)] = value;
    return true;
  }

  Channels m_white{}, m_black{};
  bool m_bHideDisk = true;

 private:
  template <typename T>
  T* Item(int id) {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  plat::ui::Grid* m_grid = nullptr;
};

}  // namespace

std::string TileDataPath() {
  if (stComm.szSerialNumber[0] == '\0') return "";
  char folder[513] = {};
  CTVRegistry registry;
  registry.GetRegistryInfo(0, 1, folder);
  if (folder[0] == '\0') {
    // No driver folder set: the module's own folder, as for its settings.
    const std::string own = std::filesystem::path(plat::ModulePath(&plat::ThisModule())).parent_path().string();
    // This fallback has no Cresk subfolder: the file lies directly beside the module.
    return own + "\\" + stComm.szSerialNumber + ".INI";
  }
  return std::string(folder) + "\\Cresk\\" + stComm.szSerialNumber + ".INI";
}

void ReadReferenceRemissions(Channels& white, Channels& black) {
  const std::string file = OpenTileData();
  ReadSection(file, kWhiteRemission, white);
  ReadSection(file, kBlackRemission, black);
}

// The check comes before the file is touched, so a set that is out of range leaves the stored
// values as they were.
int WriteReferenceRemissions(const Channels& white, const Channels& black) {
  if (const int r = CheckReferenceRemissions(white, black); r != 0) return r;
  const std::string file = OpenTileData();
  if (file.empty()) return RESULT_FAILED;  // no instrument's file to keep them in
  WriteSection(file, kWhiteRemission, white);
  WriteSection(file, kBlackRemission, black);
  return 0;
}

// Replaces both arrays with the file's values, even when they then fail the check. The dialog
// opens for negative (missing) values; a set that is merely out of range returns the check's code
// without asking.
int LoadReferenceRemissions(Channels& RW, Channels& RS) {
  ReadReferenceRemissions(RW, RS);
  int result = CheckReferenceRemissions(RW, RS);
  bool missing = false;
  for (std::size_t k = 0; k < kChannels; ++k) missing = missing || RW[k] < 0 || RS[k] < 0;
  if (!missing) return result;
  MessageBoxText("Your tile calibration data is corrupt or missing data.", MB_OK | MB_ICONEXCLAMATION);
  // The dialog works on copies, so cancelling leaves the file's values in RW and RS.
  Channels white = RW, black = RS;
  if (!RunRemissionDialog(white, black)) return result;
  RW = white;
  RS = black;
  // The typed values are already in RW and RS here; when they fail the check they stay there but
  // do not reach the file.
  if (CheckReferenceRemissions(RW, RS) != 0) return RESULT_FAILED;
  const std::string file = OpenTileData();
  WriteSection(file, kWhiteRemission, RW);
  WriteSection(file, kBlackRemission, RS);
  return 0;
}

void SaveWhiteChannels(const Counts& samples, const Counts& references) {
  WriteCounts("WHITE_STANDARD_MEASUREMENT_CHANNEL", samples);
  WriteCounts("WHITE_STANDARD_REFERENCE_CHANNEL", references);
}

void SaveBlackChannels(const Counts& samples, const Counts& references) {
  WriteCounts("BLACK_STANDARD_MEASUREMENT_CHANNEL", samples);
  WriteCounts("BLACK_STANDARD_REFERENCE_CHANNEL", references);
}

bool RunRemissionDialog(Channels& white, Channels& black) {
  CRemissionDlg dialog;
  dialog.m_white = white;
  dialog.m_black = black;
  dialog.m_bHideDisk = true;
  if (dialog.DoModal() != IDOK) return false;
  white = dialog.m_white;
  black = dialog.m_black;
  return true;
}

}  // namespace cresk
