// The white-tile reference tables of a second-generation instrument.
//
// The instrument measures relative to its own white tile.  Two tables of
// percent reflectance per wavelength (360 nm to 750 nm by 10 nm, 40 values,
// index (nm - 360) / 10) correct every measured value:
//   - the instrument's own tile values, as the instrument reports them after
//     a white calibration ("EPROM" table, section EPROM_WhiteTileData, keys
//     EPROM_360 ... EPROM_750);
//   - the factory-certified values of the same tile, one table with the
//     specular component included (SCI) and one excluded (SCE), section
//     FACTORY_WhiteTileData, keys SCI_360 ... SCI_750, SCE_360 ... SCE_750.
// Both live in the instrument's calibration file <serial>.INI beside the
// driver library.  Values are written "%3.3f" with a decimal point whatever
// the locale; a missing or unreadable value reads as -1.0 (kMissingWhiteValue).
// Valid values lie in 0.0 to 100.0 inclusive.
//
// The factory table is also dialog 11253 "Factory White Tile Data": a grid of
// the two tables, "Have Disk" (the tile's data files WhiteSI.DAT and
// WhiteSE.DAT), OK saves, Cancel puts back the values the dialog opened with.
#pragma once
#include <cstdint>
#include <string>

#include <plat/types.h>
#include <plat/ui.h>

namespace gen2 {

constexpr int kWhiteTileCount = 40;                     // values per table
constexpr int kFactoryTileCount = 2 * kWhiteTileCount;  // SCI then SCE
constexpr int kWhiteTileFirstNm = 360;
constexpr int kWhiteTileStepNm = 10;
constexpr double kMissingWhiteValue = -1.0;

// Dialog, control and text ids (also in WhiteTilesIds.h for the .rc).
constexpr unsigned kFactoryWhiteTileDialog = 11253;
constexpr int kWhiteTileGridId = 1063;
constexpr int kWhiteTileNoteId = 1085;
constexpr int kHaveDiskButtonId = 1114;

// The folder of the driver library, where the calibration files live, and
// the model whose INI stands in for a missing serial number.  A folder set
// with SetDriverFileFolder (not empty) replaces the library's.
std::string DriverFileFolder();
void SetDriverFileFolder(const std::string& folder);
std::string DriverModelName();

// Whether every value lies in 0.0 to 100.0 (NaN fails).
bool WhiteValuesValid(const double* values, int count);

// <driver folder>\<serial>.INI, created empty when it cannot be opened for
// reading; 1 when it can be neither opened nor created (the path is then
// kept as it was), else 0.  Empty or null serial: <driver folder>\<model>.INI, 0.
// A serial number that could name another file (anything but letters and
// digits) is refused: 1.
int WhiteTileIniPath(const char* serial, std::string& path);

// The instrument's own table (one module-wide instance).
class CEpromWhiteTileData {
 public:
  CEpromWhiteTileData();

  int SetIniPath(const char* serial);
  const std::string& IniPath() const { return m_iniPath; }
  // A path taken from IniPath, given back as it was (nothing made or read).
  void RestoreIniPath(const std::string& path) { m_iniPath = path; }
  // Reads the 40 keys (each written back: a first load leaves "-1.000" in
  // the file).  Nothing without a path.
  void Load();
  // Writes the 40 keys.  Nothing without a path.
  void Save();
  void GetValues(double* out) const;   // 40 values
  void SetValues(const double* in);    // 40 values
  const double* Values() const { return values; }
  plat::BOOL IsValid() const;

  double values[kWhiteTileCount];

 private:
  std::string m_iniPath;
};

// The factory-certified tables and their dialog 11253 (one module-wide
// instance).
class CFactoryWhiteTileData : public plat::ui::Dialog {
 public:
  explicit CFactoryWhiteTileData(plat::ui::Window* parent = nullptr);

  int SetIniPath(const char* serial);
  const std::string& IniPath() const { return m_iniPath; }
  void RestoreIniPath(const std::string& path) { m_iniPath = path; }
  // The same path as SetIniPath, the file not made (a later Save makes it).
  int SetIniPathUnmade(const char* serial);
  void Load();
  // `readOnly`: the keys are read, nothing is written back.
  void Load(bool readOnly);
  void Save();
  void GetValues(double* out) const;  // 80 values: SCI then SCE
  void SetValues(const double* in);   // 80 values: SCI then SCE
  const double* Sci() const { return sci; }
  const double* Sce() const { return sce; }
  // The table of a specular component: 0 SCI, otherwise SCE.
  const double* Table(int specularComponent) const { return specularComponent == 0 ? sci : sce; }
  plat::BOOL IsValid() const;

  // "One or more invalid White Tile Values were encountered for the SCI
  // setting. Would you like to review your calibration data now?" (SCE for a
  // specular component other than 0), Yes and No; Yes runs the dialog.
  // The dialog's result, or IDNO.
  int ReportInvalid(int specularComponent);

  // The dialog: OK saves the tables; Cancel (and a dialog that cannot run)
  // leaves the tables as they were before it opened.
  std::intptr_t DoModal() override;
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  bool OnNotify(const plat::ui::Notification& n) override;

  double sci[kWhiteTileCount];
  double sce[kWhiteTileCount];

 private:
  void Fill();
  plat::ui::Grid* m_pGrid = nullptr;
  std::string m_iniPath;
};

// The module's two tables.
CEpromWhiteTileData& TheEpromWhiteTileData();
CFactoryWhiteTileData& TheFactoryWhiteTileData();

// The tile's data files (both "Have Disk" buttons): asks for their folder
// (cancel: 0, nothing changes); a missing file: the message naming it, 1,
// nothing changes; otherwise WhiteSI.DAT into values 0..39 and WhiteSE.DAT
// into 40..79 (a missing or non-numeric field reads -1.0): 0.
int ReadWhiteCalibrationFiles(double* values80, plat::ui::Window* owner = nullptr);
// Reads one data file's table: line 1 ignored, lines 2 to 5 joined with a
// space after each, split at spaces and commas, the first 40 fields.  False
// when the file cannot be opened.
bool ReadWhiteDataFile(const std::string& path, double* values40);

// The grid of both tables (dialog 11253 and the calibration page): columns
// "SCI" and "SCE", rows "360 nm" to "750 nm", numeric cells -1.0 to 100.0.
void SetUpWhiteTileGrid(plat::ui::Grid& grid);
void FillWhiteTileGrid(plat::ui::Grid& grid, const double* values80);
// A cell edit notification into `values80` (column 1 SCI, 2 SCE, row 1 =
// 360 nm).  False, nothing changed, for a cell outside rows 1..40, columns
// 1..2 or a text that is not a number.
bool TakeWhiteTileCellEdit(const plat::ui::Grid& grid, int col, int row, double* values80);

// Number texts of the tables: "%3.3f" with a point whatever the locale, and
// the reading of a field (a missing or non-numeric text is -1.0).
std::string FormatWhiteValue(double value);
double ParseWhiteValue(const std::string& text);

// What the connection and measurement code calls.
//   Points both tables at the serial number's file and loads the factory
//   table: 0, or 1 when the file can be neither opened nor created.
int LoadFactoryWhiteTable(const char* serial);
//   Without an instrument: points the factory table at the serial number's
//   file and reads it, making and writing nothing, so that the dialog shows
//   what the file holds and its OK keeps what the operator typed where the
//   next connection reads it.  0, or 1 for a serial number that cannot
//   name a file.
int ReadFactoryWhiteTable(const char* serial);
//   The factory dialog (shown when the factory table is not valid).
void ShowFactoryWhiteTableDialog();
//   Loads the instrument's table.
void LoadEpromWhiteTable();
bool EpromWhiteTableValid();
bool FactoryWhiteTableValid();
//   The 40 values of a successful white step become the instrument's table;
//   saved at once when `save` (not in emulation).
void StoreEpromWhiteTable(const double* values, bool save);
//   After the control panel closed with OK: both tables read again; in
//   emulation the instrument's table stays the emulated tile held in memory.
//   (In emulation the tables' files are read, never made or written.)
void ReloadWhiteTables();

}  // namespace gen2
