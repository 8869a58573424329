/*
 * Loads, shows and edits two columns of 40 white-tile numbers. ReadWhiteCalibrationFiles has
 * ParseWhiteCalibrationFile check each data file, then hands over all 80 values in one copy. The
 * dialog holds its own copy in m_sci and m_sce: SetTable and GetTable convert between these and
 * the flat table, FillGrid writes them to the grid, and OnNotify carries cell edits back. SetTable
 * does not redraw, so FillGrid must follow it while the grid is showing.
 */
#include "FactoryWhiteTileData.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <plat/home.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/resource.h>

#include "ManagerResourceIds.h"

namespace hubrix::intercept {
namespace {

std::string Text(unsigned id) { return plat::res::LoadString(&plat::ThisModule(), id); }

bool ReadFile(const std::string& folder, const char* name, std::string& out) {
  std::ifstream in(plat::FindFileNoCase(folder + name), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The reader reports how many characters it used, and the field passes only if that is all of
// them: "1.5x" is refused, not taken as 1.5.
bool WholeNumber(const std::string& field, double& value) {
  std::size_t used = 0;
  const std::optional<double> read = plat::ReadDecimal(field, &used);
  value = read.value_or(0.0);
  return read && used == field.size();
}

}  // namespace

bool ParseWhiteCalibrationFile(const std::string& text, double* values40) {
  std::istringstream lines(text);
  std::string line, joined;
  std::getline(lines, line);  // line 1: a heading
  for (int i = 0; i < 4 && std::getline(lines, line); ++i) {
    // A '\r' left here would become part of the line's last number and fail WholeNumber. The space
    // added next closes that number: without it, numbers would run together across lines and the
    // final one would never be stored, since a field is stored only at a separator.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    joined += line + " ";
  }
  std::vector<double> read;
  std::string field;
  for (char c : joined) {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!field.empty()) {
        double v;
        if (!WholeNumber(field, v)) return false;
        read.push_back(v);
        field.clear();
        // Text after the fortieth value is not checked, so it cannot fail the file.
        if (read.size() == kWhiteTileValues) break;
      }
    } else {
      field += c;
    }
  }
  if (read.size() < kWhiteTileValues) return false;
  std::copy(read.begin(), read.begin() + kWhiteTileValues, values40);
  return true;
}

int ReadWhiteCalibrationFiles(plat::ui::Window* owner, double* values80) {
  std::string folder;
  if (!plat::ui::BrowseForFolder(owner, Text(IDS_WHITE_FOLDER), folder)) return 0;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  std::string si, se;
  const bool haveSi = ReadFile(folder, "WhiteSI.DAT", si);
  const bool haveSe = ReadFile(folder, "WhiteSE.DAT", se);
  if (!haveSi || !haveSe) {
    std::string missing;
    if (!haveSi) missing = "WhiteSI.DAT";
    if (!haveSe) missing += (missing.empty() ? "" : " " + Text(IDS_WHITE_AND) + " ") + "WhiteSE.DAT";
    plat::ui::MessageBox(Text(IDS_WHITE_FILES) + " " + missing + " " + Text(IDS_WHITE_NOT_FOUND), MB_OK);
    return 1;
  }
  // Both files are parsed into a local table first, so a bad second file cannot leave the caller
  // with new SCI values beside old SCE ones.
  double table[2 * kWhiteTileValues];
  if (!ParseWhiteCalibrationFile(si, table) || !ParseWhiteCalibrationFile(se, table + kWhiteTileValues)) {
    plat::ui::MessageBox(Text(IDS_WHITE_FOLDER), MB_OK);
    return 1;
  }
  std::memcpy(values80, table, sizeof table);
  return 0;
}

CFactoryWhiteTileData::CFactoryWhiteTileData(plat::ui::Window* parent)
    : plat::ui::Dialog(IDD_WHITE_TILE, parent, &plat::ThisModule()) {}

void CFactoryWhiteTileData::SetTable(const double* values80) {
  std::memcpy(m_sci, values80, sizeof m_sci);
  std::memcpy(m_sce, values80 + kWhiteTileValues, sizeof m_sce);
}

void CFactoryWhiteTileData::GetTable(double* values80) const {
  std::memcpy(values80, m_sci, sizeof m_sci);
  std::memcpy(values80 + kWhiteTileValues, m_sce, sizeof m_sce);
}

bool CFactoryWhiteTileData::OnInitDialog() {
  plat::ui::Dialog::OnInitDialog();
  m_grid = Item<plat::ui::Grid>(IDC_WHITE_TILE_GRID);
  if (m_grid == nullptr) return true;
  m_grid->SetMaxCols(2);
  m_grid->SetMaxRows(kWhiteTileValues);
  m_grid->SetColHeader(1, "SCI");
  m_grid->SetColHeader(2, "SCE");
  for (int row = 1; row <= kWhiteTileValues; ++row) {
    char heading[16];
    // Row 1 reads 360 nm and row 40 reads 750 nm.
    std::snprintf(heading, sizeof heading, "%d nm", 350 + 10 * row);
    m_grid->SetRowHeader(row, heading);
  }
  const int dataWidth = m_grid->GetClientRect().Width() - m_grid->GetColWidth(0);
  m_grid->SetColWidth(1, dataWidth / 2);
  m_grid->SetColWidth(2, dataWidth / 2);
  m_grid->SetCellType(0, 0, plat::ui::CellType::MakeDecimal(-1.0, 100.0, 2, 4));
  FillGrid();
  return true;
}

void CFactoryWhiteTileData::FillGrid() {
  if (m_grid == nullptr) return;
  for (int row = 1; row <= kWhiteTileValues; ++row) {
    m_grid->SetCellValue(1, row, m_sci[row - 1]);
    m_grid->SetCellValue(2, row, m_sce[row - 1]);
  }
}

bool CFactoryWhiteTileData::OnNotify(const plat::ui::Notification& n) {
  if (n.id != IDC_WHITE_TILE_GRID || n.code != plat::ui::kGridCellChanged || m_grid == nullptr)
    return plat::ui::Dialog::OnNotify(n);
  // Grid rows count from 1, the arrays from 0; this check keeps the index below within 0 to 39. An
  // edit in row 3, column 2 goes to m_sce[2], the 380 nm value.
  if (n.row < 1 || n.row > kWhiteTileValues || (n.col != 1 && n.col != 2)) return true;
  const double value = plat::ReadDecimal(m_grid->GetCellText(n.col, n.row)).value_or(0.0);
  (n.col == 1 ? m_sci : m_sce)[n.row - 1] = value;
  return true;
}

bool CFactoryWhiteTileData::OnCommand(int id, int code) {
  if (id == IDC_WHITE_TILE_HAVE_DISK && code == plat::ui::kBnClicked) {
    double table[2 * kWhiteTileValues];
    // Filled with the current values because a cancelled folder browser also returns 0: the same
    // values then go back unchanged.
    GetTable(table);
    if (ReadWhiteCalibrationFiles(this, table) == 0) {
      SetTable(table);
      FillGrid();
    }
    return true;
  }
  return plat::ui::Dialog::OnCommand(id, code);
}

}  // namespace hubrix::intercept
