// The white-tile dialog: the factory white-tile values of an instrument, SCI
// and SCE at 360 nm to 750 nm in 10 nm steps, reviewed and edited in a grid
// or loaded from the tile's data files ("Have Disk").  The caller sets the
// table before the dialog runs and reads it after (it checks the values).
#pragma once
#include <string>

#include <plat/ui.h>

namespace hubrix::intercept {

constexpr int kWhiteTileValues = 40;

class CFactoryWhiteTileData : public plat::ui::Dialog {
 public:
  explicit CFactoryWhiteTileData(plat::ui::Window* parent = nullptr);

  // 80 values: SCI then SCE.
  void SetTable(const double* values80);
  void GetTable(double* values80) const;

  bool OnInitDialog() override;
  bool OnNotify(const plat::ui::Notification& n) override;
  bool OnCommand(int id, int code) override;

 private:
  void FillGrid();

  plat::ui::Grid* m_grid = nullptr;
  double m_sci[kWhiteTileValues] = {};
  double m_sce[kWhiteTileValues] = {};
};

// The white calibration data files of a folder the operator picks:
// WhiteSI.DAT into values 0..39, WhiteSE.DAT into 40..79.  0 when read, or
// when the operator cancelled the folder browser (nothing changes then); 1
// when a file is missing or holds fewer than 40 numbers: the operator is
// told and nothing changes.
int ReadWhiteCalibrationFiles(plat::ui::Window* owner, double* values80);

// The rule of one data file: line 1 is skipped, lines 2 to 5 are joined with
// a space after each, split at spaces and commas; the first 40 fields are the
// values.  False (and `values` unchanged) when fewer than 40 fields are there
// or one of them is not a number.
bool ParseWhiteCalibrationFile(const std::string& text, double* values40);

}  // namespace hubrix::intercept
