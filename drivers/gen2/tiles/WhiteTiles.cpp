/*
 * Holds the white tile values of an instrument in two process-wide tables, one for its own tile
 * and one for the factory's SCI and SCE values, and moves them between memory, an INI file, a
 * dialog grid and a pair of data files. A path must be set before a table is loaded or saved,
 * because without one both calls do nothing. Text turns into numbers through one parser that marks
 * unreadable values as missing, and a table is valid only when its values lie within 0 to 100. In
 * emulation the INI file is read but not written, so changes live in memory only.
 */
#include "tiles/WhiteTiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/number.h>
#include <plat/profile.h>
#include <plat/rc.h>

#include "app/DriverApp.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"
#include "settings/ModuleSettingsFile.h"
#include "settings/SettingsSection.h"
#include "tiles/WhiteTilesIds.h"

namespace gen2 {
namespace {

constexpr char kEpromSection[] = "EPROM_WhiteTileData";
constexpr char kFactorySection[] = "FACTORY_WhiteTileData";
// This is the text read for an absent key. It lies outside 0 to 100, so a single absent key makes
// its whole table invalid.
constexpr char kMissingText[] = "-1.0";
constexpr char kSciFile[] = "WhiteSI.DAT";
constexpr char kSceFile[] = "WhiteSE.DAT";
// A data file's lines longer than this are cut (the rest of the line is
// skipped); the table needs far fewer characters.
constexpr std::size_t kMaxDataLine = 4096;

int Wavelength(int index) { return kWhiteTileFirstNm + kWhiteTileStepNm * index; }

// Keys carry the wavelength and not the index, so a change to the first wavelength or the step
// would no longer find values already stored.
std::string Key(const char* prefix, int index) {
  return std::string(prefix) + "_" + std::to_string(Wavelength(index));
}

// A serial number that may name a file: ASCII letters and digits only.
bool IsFileNameSafe(const char* serial) {
  // Separators, dots and spaces are refused, so the name cannot lead out of the driver folder. The
  // ranges are spelled out to stay independent of the locale. An empty serial passes here, which
  // is why ChooseIniPath deals with it first.
  for (const char* p = serial; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The result points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text as a finite decimal number, with a point whatever the locale.
std::optional<double> ParseNumber(std::string_view text) {
  // " +12.5\r" is trimmed to "+12.5" and then read as 12.5. A lone plus sign ends up empty and
  // gives no value.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  return plat::ReadWholeDecimal(text);
}

// The section of one calibration file for the life of the object.
class TileSection {
 public:
  // The table's keys go into the file together, as one change of it.  In
  // emulation the file is only read: a load writes nothing back, a save
  // nothing at all (the tables an emulation holds live in memory).
  TileSection(const char* section, const std::string& path, bool readOnly = false)
      : m_section(section), m_readOnly(readOnly || stComm.bEmulationMode != 0),
        m_file(m_readOnly ? plat::profile::ProfileFile(path) : std::string()) {
    // Nothing is pushed in read-only mode, and the destructor leaves on the same member. The mode
    // is fixed at construction, so a later change of bEmulationMode cannot unbalance push and pop.
    if (m_readOnly) return;
    m_section.PushProfileFile(path.c_str());
    m_section.CollectWrites();
  }
  ~TileSection() {
    if (m_readOnly) return;
    // The collected writes must go out before the pop, while this object's file is still the
    // current one.
    m_section.FlushWrites();
    m_section.PopProfileFile();
  }
  // Both ways of reading start from the missing text, so an absent key replaces the old value with
  // -1 instead of keeping it.
  void Load(const std::string& key, double& value) {
    std::string text = kMissingText;
    if (m_readOnly) {
      text = plat::profile::GetString(m_section.Section(), key, text, m_file);
    } else {
      m_section.ExchangeString(key.c_str(), text, false);
    }
    value = ParseWhiteValue(text);
  }
  void Save(const std::string& key, double value) {
    if (m_readOnly) return;
    // Storing rounds to three decimals, so 57.5994 comes back as 57.599 after a reload.
    std::string text = FormatWhiteValue(value);
    m_section.ExchangeString(key.c_str(), text, true);
  }

 private:
  CSettingsSection m_section;
  // Members are initialised in the order they are declared, and the initialiser of m_file reads
  // m_readOnly, so this one must stay above it.
  bool m_readOnly;
  std::string m_file;
};

// Only the first "%s" is replaced, by plain substitution and not by a format call, so a text
// without the mark comes back unchanged and percent signs in the insert do no harm.
std::string FormatText(unsigned id, std::string_view insert) {
  std::string text = Text(id);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, insert);
  return text;
}

}  // namespace

// A static inside the function is built on first use, so the folder can be set or read even while
// other globals are still being initialised.
static std::string& FolderOverride() {
  static std::string folder;
  return folder;
}

void SetDriverFileFolder(const std::string& folder) { FolderOverride() = folder; }

// A folder set by SetDriverFileFolder wins, then the running driver application's, then the one
// this module was loaded from. Setting an empty folder removes the override.
std::string DriverFileFolder() {
  if (!FolderOverride().empty()) return FolderOverride();
  if (hubrix::later::g_pLaterDriverApp != nullptr) return hubrix::later::g_pLaterDriverApp->DriverFolder();
  return std::filesystem::path(plat::ModulePath(&plat::ThisModule())).parent_path().string();
}

std::string DriverModelName() {
  if (hubrix::later::g_pLaterDriverApp != nullptr) return hubrix::later::g_pLaterDriverApp->ModelName();
  return stComm.szInstrumentName;
}

// ---- numbers --------------------------------------------------------------

std::string FormatWhiteValue(double value) {
  char buffer[64];
  // A huge number such as 1e300 needs over 300 characters and does not fit the 64 here. It is then
  // written as missing rather than as a cut and wrong number.
  const int n = plat::FormatDecimal(buffer, sizeof buffer, "%.3f", value);
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) return kMissingText;
  return std::string(buffer, static_cast<std::size_t>(n));
}

double ParseWhiteValue(const std::string& text) {
  return ParseNumber(text).value_or(kMissingWhiteValue);
}

// Both limits count as valid. The test is written as a negated range so that NaN, which fails
// every comparison, is refused too.
bool WhiteValuesValid(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!(values[i] >= 0.0 && values[i] <= 100.0)) return false;
  return true;
}

namespace {

// Returns 0 when a path was chosen and 1 when not. Without a serial the file is named after the
// model, as in "Norbury.INI", and failing to make it is not reported. With a serial such as
// "12345" it is "12345.INI", and failing to make that is an error. With make false only the name
// is worked out.
int ChooseIniPath(const char* serial, std::string& path, bool make) {
  const std::string folder = DriverFileFolder();
  if (serial == nullptr || *serial == '\0') {
    path = folder + "\\" + DriverModelName() + ".INI";
    if (make) OpenOrCreateFile(path);
    return 0;
  }
  if (!IsFileNameSafe(serial)) return 1;
  const std::string own = folder + "\\" + serial + ".INI";
  if (make && !OpenOrCreateFile(own)) return 1;
  // The path is assigned last, so after a failure the caller's table still has the path it had
  // before.
  path = own;
  return 0;
}

}  // namespace

int WhiteTileIniPath(const char* serial, std::string& path) {
  // An emulation reads an instrument's file but never makes one.
  return ChooseIniPath(serial, path, stComm.bEmulationMode == 0);
}

// ---- the instrument's table ---------------------------------------------------

CEpromWhiteTileData::CEpromWhiteTileData() { std::fill(std::begin(values), std::end(values), kMissingWhiteValue); }

int CEpromWhiteTileData::SetIniPath(const char* serial) { return WhiteTileIniPath(serial, m_iniPath); }

// With a path set, every value is replaced, and keys absent from the file become missing. Without
// one the values in memory stay as they are.
void CEpromWhiteTileData::Load() {
  if (m_iniPath.empty()) return;
  TileSection section(kEpromSection, m_iniPath);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Load(Key("EPROM", i), values[i]);
}

void CEpromWhiteTileData::Save() {
  if (m_iniPath.empty()) return;
  // The keys reach the file together when this object is destroyed at the end of the function.
  TileSection section(kEpromSection, m_iniPath);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Save(Key("EPROM", i), values[i]);
}

void CEpromWhiteTileData::GetValues(double* out) const {
  if (out != nullptr) std::copy(std::begin(values), std::end(values), out);
}

void CEpromWhiteTileData::SetValues(const double* in) {
  if (in != nullptr) std::copy(in, in + kWhiteTileCount, values);
}

plat::BOOL CEpromWhiteTileData::IsValid() const { return WhiteValuesValid(values, kWhiteTileCount) ? 1 : 0; }

// ---- the factory tables and their dialog ----------------------------------------

CFactoryWhiteTileData::CFactoryWhiteTileData(plat::ui::Window* parent)
    : plat::ui::Dialog(kFactoryWhiteTileDialog, parent) {
  std::fill(std::begin(sci), std::end(sci), kMissingWhiteValue);
  std::fill(std::begin(sce), std::end(sce), kMissingWhiteValue);
}

int CFactoryWhiteTileData::SetIniPath(const char* serial) { return WhiteTileIniPath(serial, m_iniPath); }

// Picks the path without creating a file, for callers that only want to look;
// ReadFactoryWhiteTable pairs it with a read-only Load.
int CFactoryWhiteTileData::SetIniPathUnmade(const char* serial) { return ChooseIniPath(serial, m_iniPath, false); }

void CFactoryWhiteTileData::Load() { Load(false); }

void CFactoryWhiteTileData::Load(bool readOnly) {
  if (m_iniPath.empty()) return;
  TileSection section(kFactorySection, m_iniPath, readOnly);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Load(Key("SCI", i), sci[i]);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Load(Key("SCE", i), sce[i]);
}

void CFactoryWhiteTileData::Save() {
  if (m_iniPath.empty()) return;
  TileSection section(kFactorySection, m_iniPath);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Save(Key("SCI", i), sci[i]);
  for (int i = 0; i < kWhiteTileCount; ++i) section.Save(Key("SCE", i), sce[i]);
}

// The caller's array holds all SCI values first and then all SCE values. The grid functions and
// the data file reader rely on the same layout, so out needs room for kFactoryTileCount numbers.
void CFactoryWhiteTileData::GetValues(double* out) const {
  if (out == nullptr) return;
  std::copy(std::begin(sci), std::end(sci), out);
  std::copy(std::begin(sce), std::end(sce), out + kWhiteTileCount);
}

void CFactoryWhiteTileData::SetValues(const double* in) {
  if (in == nullptr) return;
  std::copy(in, in + kWhiteTileCount, sci);
  std::copy(in + kWhiteTileCount, in + kFactoryTileCount, sce);
}

plat::BOOL CFactoryWhiteTileData::IsValid() const {
  return WhiteValuesValid(sci, kWhiteTileCount) && WhiteValuesValid(sce, kWhiteTileCount) ? 1 : 0;
}

// Zero means SCI and anything else SCE. The result is IDNO when the user declines, otherwise that
// of the dialog, so IDOK means the table was confirmed there.
int CFactoryWhiteTileData::ReportInvalid(int specularComponent) {
  const std::string text = FormatText(IDS_INVALID_WHITE_TILE, specularComponent == 0 ? "SCI" : "SCE") +
                           " " + Text(IDS_REVIEW_CALIBRATION);
  if (MessageBoxText(text.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return IDNO;
  return static_cast<int>(DoModal());
}

std::intptr_t CFactoryWhiteTileData::DoModal() {
  double before[kFactoryTileCount];
  // Cell edits and values read from disk go straight into sci and sce while the dialog is open, so
  // a copy is needed to undo them when it is left without OK.
  GetValues(before);
  m_pGrid = nullptr;
  const std::intptr_t result = plat::ui::Dialog::DoModal();
  // The grid goes away with the dialog, and the null pointer makes Fill and OnNotify leave it
  // alone afterwards.
  m_pGrid = nullptr;
  // Edits count only when they were saved.
  if (result != IDOK) SetValues(before);
  return result;
}

bool CFactoryWhiteTileData::OnInitDialog() {
  plat::ui::Dialog::OnInitDialog();
  // The grid must be found and given its size before Fill, which writes to every row and does
  // nothing while the pointer is null.
  m_pGrid = Item<plat::ui::Grid>(kWhiteTileGridId);
  if (m_pGrid != nullptr) SetUpWhiteTileGrid(*m_pGrid);
  Fill();
  return true;
}

void CFactoryWhiteTileData::Fill() {
  if (m_pGrid == nullptr) return;
  double values[kFactoryTileCount];
  GetValues(values);
  FillWhiteTileGrid(*m_pGrid, values);
}

// Saves before closing, and the base class then ends the dialog with the result that makes DoModal
// keep the edits. In emulation the save writes nothing, yet the edits still hold in memory.
void CFactoryWhiteTileData::OnOK() {
  Save();
  plat::ui::Dialog::OnOK();
}

bool CFactoryWhiteTileData::OnCommand(int id, int code) {
  if (id == kHaveDiskButtonId && code == plat::ui::kBnClicked) {
    double values[kFactoryTileCount];
    // Starting from the current values matters because the reader also returns 0 when the folder
    // choice is cancelled and then leaves the array alone. Storing it back changes nothing in that
    // case.
    GetValues(values);
    if (ReadWhiteCalibrationFiles(values, this) == 0) {
      SetValues(values);
      Fill();
    }
    return true;
  }
  return plat::ui::Dialog::OnCommand(id, code);
}

bool CFactoryWhiteTileData::OnNotify(const plat::ui::Notification& n) {
  if (n.id != kWhiteTileGridId || n.code != plat::ui::kGridCellChanged || m_pGrid == nullptr)
    return plat::ui::Dialog::OnNotify(n);
  double values[kFactoryTileCount];
  GetValues(values);
  // An edit that is no number is not taken over, so the table keeps its earlier value for that
  // cell.
  if (TakeWhiteTileCellEdit(*m_pGrid, n.col, n.row, values)) SetValues(values);
  return true;
}

CEpromWhiteTileData& TheEpromWhiteTileData() {
  static CEpromWhiteTileData table;
  return table;
}

// The factory table is itself the dialog, so the values shown and edited are the very ones that
// the validity check and saving use.
CFactoryWhiteTileData& TheFactoryWhiteTileData() {
  static CFactoryWhiteTileData table;
  return table;
}

// ---- the grid -------------------------------------------------------------------

void SetUpWhiteTileGrid(plat::ui::Grid& grid) {
  grid.SetMaxCols(2);
  grid.SetMaxRows(kWhiteTileCount);
  grid.SetColHeader(1, "SCI");
  grid.SetColHeader(2, "SCE");
  for (int row = 1; row <= kWhiteTileCount; ++row)
    grid.SetRowHeader(row, std::to_string(Wavelength(row - 1)) + " nm");
  // The two columns share what the row header leaves: 300 wide with a header of 60 gives 120 each.
  // When nothing is left the columns keep their widths.
  const int width = (grid.GetClientRect().Width() - grid.GetColWidth(0)) / 2;
  if (width > 0) {
    grid.SetColWidth(1, width);
    grid.SetColWidth(2, width);
  }
  // The lower limit is the missing mark and not 0, so that a cell can hold a value the table
  // lacks.
  grid.SetCellType(0, 0, plat::ui::CellType::MakeDecimal(kMissingWhiteValue, 100.0, 3));
}

// Columns and rows count from 1 and the array from 0. With 40 values in a table, column 2 row 1 is
// index (2 - 1) * 40 + 1 - 1 = 40, the first SCE value.
void FillWhiteTileGrid(plat::ui::Grid& grid, const double* values80) {
  for (int col = 1; col <= 2; ++col)
    for (int row = 1; row <= kWhiteTileCount; ++row)
      grid.SetCellText(col, row, FormatWhiteValue(values80[(col - 1) * kWhiteTileCount + row - 1]));
}

// Header cells, which have index 0, and cells past the table are refused before the index is
// worked out. The number's range is not checked here; IsValid judges that later.
bool TakeWhiteTileCellEdit(const plat::ui::Grid& grid, int col, int row, double* values80) {
  if (col < 1 || col > 2 || row < 1 || row > kWhiteTileCount) return false;
  const std::optional<double> value = ParseNumber(grid.GetCellText(col, row));
  if (!value) return false;
  values80[(col - 1) * kWhiteTileCount + row - 1] = *value;
  return true;
}

// ---- the tile's data files ---------------------------------------------------------

bool ReadWhiteDataFile(const std::string& path, double* values40) {
  std::ifstream in(plat::FindFileNoCase(path), std::ios::binary);
  if (!in) return false;
  std::string joined;
  for (int line = 1; line <= 5; ++line) {
    std::string text;
    char c = 0;
    bool any = false;
    while (in.get(c) && c != '\n') {
      any = true;
      if (text.size() < kMaxDataLine) text.push_back(c);
    }
    // Stops only when the file ended without giving a character. An empty line inside the file
    // goes on, and a last line with no line break still counts.
    if (!any && !in) break;
    if (line == 1) continue;
    // The file is opened as binary, so the carriage return of a Windows line end is still there.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    joined += text;
    // The space keeps the last number of one line apart from the first of the next.
    joined += ' ';
  }
  int count = 0;
  std::size_t at = 0;
  while (count < kWhiteTileCount && at < joined.size()) {
    const std::size_t end = joined.find_first_of(" ,\t", at);
    const std::string field = joined.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? joined.size() : end + 1;
    // Adjoining separators leave empty fields, so "57.6, 65.0" gives two values and not three. A
    // field that is no number still takes its place as missing, which keeps later values at their
    // wavelengths.
    if (field.empty()) continue;
    values40[count++] = ParseWhiteValue(field);
  }
  // A short file is filled up with missing values and still returns true; false means only that
  // the file could not be opened.
  for (; count < kWhiteTileCount; ++count) values40[count] = kMissingWhiteValue;
  return true;
}

// Returns 0 both after a successful read and when the folder choice is cancelled, and values80
// changes only in the first case. It returns 1, after a message, when a data file cannot be
// opened.
int ReadWhiteCalibrationFiles(double* values80, plat::ui::Window* owner) {
  std::string folder;
  if (!plat::ui::BrowseForFolder(owner, Text(IDS_FILES_FOLDER), folder)) return 0;
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  // Both files are read into a local array first, so finding only one of them leaves the caller's
  // values untouched.
  double values[kFactoryTileCount];
  const bool haveSci = ReadWhiteDataFile(folder + kSciFile, values);
  const bool haveSce = ReadWhiteDataFile(folder + kSceFile, values + kWhiteTileCount);
  if (!haveSci || !haveSce) {
    std::string missing;
    if (!haveSci) missing = kSciFile;
    // The joining word is added only when both files are missing; otherwise the one name stands
    // alone.
    if (!haveSce) missing += (missing.empty() ? "" : " " + Text(IDS_FILES_AND) + " ") + kSceFile;
    const std::string text = Text(IDS_FILES_PREFIX) + " " + missing + " " + Text(IDS_FILES_NOT_FOUND);
    MessageBoxText(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return 1;
  }
  if (values80 != nullptr) std::copy(std::begin(values), std::end(values), values80);
  return 0;
}

// ---- what the connection and measurement code calls -----------------------------

int LoadFactoryWhiteTable(const char* serial) {
  if (TheFactoryWhiteTileData().SetIniPath(serial) != 0) return 1;
  if (TheEpromWhiteTileData().SetIniPath(serial) != 0) return 1;
  TheFactoryWhiteTileData().Load();
  return 0;
}

// Looks at a factory table without creating or changing a file, and leaves the path of the
// instrument's table as it was.
int ReadFactoryWhiteTable(const char* serial) {
  CFactoryWhiteTileData& factory = TheFactoryWhiteTileData();
  if (factory.SetIniPathUnmade(serial) != 0) return 1;
  factory.Load(true);
  return 0;
}

void ShowFactoryWhiteTableDialog() { TheFactoryWhiteTileData().DoModal(); }

void LoadEpromWhiteTable() { TheEpromWhiteTileData().Load(); }

bool EpromWhiteTableValid() { return TheEpromWhiteTileData().IsValid() != 0; }

bool FactoryWhiteTableValid() { return TheFactoryWhiteTileData().IsValid() != 0; }

// Null values leave the table as it is, though a requested save still writes it. With save false
// the new values last until the next load.
void StoreEpromWhiteTable(const double* values, bool save) {
  TheEpromWhiteTileData().SetValues(values);
  if (save) TheEpromWhiteTileData().Save();
}

// Uses the paths set earlier, and values in a reloaded table that were never saved are lost.
void ReloadWhiteTables() {
  TheFactoryWhiteTileData().Load();
  // An emulation's own tile is held in memory only: the file's table (or
  // its missing values) never replaces it.
  if (stComm.bEmulationMode == 0) TheEpromWhiteTileData().Load();
}

}  // namespace gen2
