// The white-tile tables: calibration file, validity, the tile's data files,
// the Factory White Tile Data dialog with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "TestHome.h"
#include "exports/InstrumentDescriptorEx.h"
#include "tiles/WhiteTiles.h"
#include "tiles/WhiteTilesIds.h"

// The application framework has each driver library define this hook; these tests fill in the
// driver state themselves, so the definition does nothing.
void SetDriverDefaults() {}

namespace {

using namespace gen2;

// Joins with a forward slash, while the tables join folder and file name with a backslash. Compare
// a table's IniPath() with the backslash form, as CalibrationFilePaths does.
std::string IniPath(const std::string& serial) { return hubrix::test::CurrentHome() + "/" + serial + ".INI"; }

// The default text differs from anything the tables write, so a key that was never written cannot
// pass for a stored -1.0.
std::string IniValue(const std::string& serial, const char* section, const char* key) {
  return plat::profile::GetString(section, key, "<missing>", IniPath(serial));
}

// Binary mode keeps the line endings as given, so a test decides itself whether a data file has
// "\r\n" or "\n".
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class WhiteTiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLaterState();
    SetDriverFileFolder(hubrix::test::CurrentHome());
    std::strcpy(stComm.szInstrumentName, "Norwick");
    ui->SetPatience(2000);
  }
  void TearDown() override { SetDriverFileFolder(""); }

  // Must stay declared before `ui`: members are destroyed in reverse order, so the vector outlives
  // the session whose callback appends to it.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
};

TEST_F(WhiteTiles, ANewSerialNumberGetsItsFileWithMissingValues) {
  ASSERT_EQ(LoadFactoryWhiteTable("QV1234"), 0);
  LoadEpromWhiteTable();
  EXPECT_TRUE(std::filesystem::exists(IniPath("QV1234")));
  EXPECT_FALSE(FactoryWhiteTableValid());
  EXPECT_FALSE(EpromWhiteTableValid());
  for (const char* key : {"SCI_360", "SCI_750", "SCE_360", "SCE_750"})
    EXPECT_EQ(IniValue("QV1234", "FACTORY_WhiteTileData", key), "-1.0") << key;
  // 550 nm is index (550 - 360) / 10 = 19, a key from the middle of the table.
  EXPECT_EQ(IniValue("QV1234", "EPROM_WhiteTileData", "EPROM_550"), "-1.0");
  EXPECT_EQ(TheFactoryWhiteTileData().sce[39], -1.0);
}

TEST_F(WhiteTiles, SavedValuesReadBackAndUnreadableOnesAreMissing) {
  ASSERT_EQ(LoadFactoryWhiteTable("QV1234"), 0);
  double values[kWhiteTileCount];
  // Steps of 0.25 are exact both in binary and in three decimals, so the values can be compared
  // with == after the trip through the file. Index 1 is 50.25, stored as "50.250" under EPROM_370.
  for (int i = 0; i < kWhiteTileCount; ++i) values[i] = 50.0 + i * 0.25;
  StoreEpromWhiteTable(values, true);
  EXPECT_EQ(IniValue("QV1234", "EPROM_WhiteTileData", "EPROM_370"), "50.250");
  // An emulated white step keeps its values in memory only.
  values[0] = 99.0;
  StoreEpromWhiteTable(values, false);
  EXPECT_EQ(IniValue("QV1234", "EPROM_WhiteTileData", "EPROM_360"), "50.000");

  plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_380", "abc", IniPath("QV1234"));
  plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_390", "", IniPath("QV1234"));
  // Loading replaces what memory holds: the unsaved 99.0 gives way to the file's 50.0, and the two
  // keys spoiled above arrive at indexes 2 and 3.
  LoadEpromWhiteTable();
  const double* read = TheEpromWhiteTileData().Values();
  EXPECT_EQ(read[0], 50.0);
  EXPECT_EQ(read[1], 50.25);
  EXPECT_EQ(read[2], -1.0);
  EXPECT_EQ(read[3], -1.0);
  // Two missing values are enough to fail the whole table, although the other 38 are in range.
  EXPECT_FALSE(EpromWhiteTableValid());
}

TEST_F(WhiteTiles, ValidityBounds) {
  struct Case {
    double value;
    bool valid;
  };
  const Case cases[] = {{0.0, true},     {100.0, true},   {55.5, true},
                        {100.001, false}, {-0.001, false}, {-1.0, false},
                        {std::numeric_limits<double>::quiet_NaN(), false}};
  // Local instances without a path, so the module-wide tables and the calibration file stay out of
  // this test.
  CEpromWhiteTileData eprom;
  CFactoryWhiteTileData factory;
  for (const Case& c : cases) {
    double values[kFactoryTileCount];
    std::fill(std::begin(values), std::end(values), 50.0);
    // Index 39 is the last one the instrument's table takes; the 40 values after it are not part
    // of that table. A check that stopped one short would miss it.
    values[kWhiteTileCount - 1] = c.value;
    eprom.SetValues(values);
    EXPECT_EQ(eprom.IsValid() != 0, c.valid) << c.value;
    std::fill(std::begin(values), std::end(values), 50.0);
    values[kFactoryTileCount - 1] = c.value;  // the last SCE value
    factory.SetValues(values);
    EXPECT_EQ(factory.IsValid() != 0, c.valid) << c.value;
  }
}

TEST_F(WhiteTiles, CalibrationFilePaths) {
  CEpromWhiteTileData table;
  EXPECT_EQ(table.SetIniPath(""), 0);
  // Without a serial number the file is named after the model, which SetUp put into
  // szInstrumentName.
  EXPECT_EQ(table.IniPath(), hubrix::test::CurrentHome() + "\\Norwick.INI");
  // A serial number that would name another file, and a folder that cannot
  // hold one: refused, the path stays.
  EXPECT_EQ(table.SetIniPath("..\\QV1"), 1);
  EXPECT_EQ(table.SetIniPath("QV/1"), 1);
  // A folder named like the file is no file.
  std::filesystem::create_directory(IniPath("QV5678"));
  EXPECT_EQ(table.SetIniPath("QV5678"), 1);
  EXPECT_EQ(LoadFactoryWhiteTable("QV5678"), 1);
  // The parent folder does not exist, so the file can be neither opened nor created there.
  SetDriverFileFolder(hubrix::test::CurrentHome() + "/missing/folder");
  EXPECT_EQ(table.SetIniPath("QV1234"), 1);
  EXPECT_EQ(LoadFactoryWhiteTable("QV1234"), 1);
  // Four refused calls later the table still has the path of its first, successful call; a failed
  // SetIniPath must not leave it pointing at an unusable file.
  EXPECT_EQ(table.IniPath(), hubrix::test::CurrentHome() + "\\Norwick.INI");
}

TEST_F(WhiteTiles, DataFileFields) {
  const std::string path = hubrix::test::CurrentHome() + "/WhiteSI.DAT";
  std::string text = "header 1 2 3\r\n";
  for (int line = 0; line < 4; ++line) {
    // Separators alternate between a space and a comma with a space; the latter must count as one
    // separator, or an empty field would push later values along. The last field is 80 + 30 + 9
    // with ".5", so 119.5: reading applies no upper limit, which is left to the validity check.
    for (int i = 0; i < 10; ++i) text += std::to_string(80 + line * 10 + i) + ".5" + (i % 2 ? ", " : " ");
    text += "\r\n";
  }
  text += "7 7 7\r\n";
  WriteFile(path, text);
  double values[kWhiteTileCount];
  ASSERT_TRUE(ReadWhiteDataFile(path, values));
  EXPECT_EQ(values[0], 80.5);
  EXPECT_EQ(values[39], 119.5);

  // Fields that are not numbers, and too few of them: -1.0.
  WriteFile(path, "header\n12.5,x,13.0abc\n\n14\n");
  // The fields are "12.5", "x", "13.0abc" and "14". Trailing letters void the whole field instead
  // of leaving 13.0, and the blank line adds no field, so 14 lands at index 3.
  ASSERT_TRUE(ReadWhiteDataFile(path, values));
  EXPECT_EQ(values[0], 12.5);
  EXPECT_EQ(values[1], -1.0);
  EXPECT_EQ(values[2], -1.0);
  EXPECT_EQ(values[3], 14.0);
  EXPECT_EQ(values[4], -1.0);
  EXPECT_EQ(values[39], -1.0);
  EXPECT_FALSE(ReadWhiteDataFile(hubrix::test::CurrentHome() + "/none.DAT", values));
}

TEST_F(WhiteTiles, HaveDiskFindsBothFilesOrNamesTheMissingOnes) {
  const std::string folder = hubrix::test::CurrentHome() + "/disk";
  std::filesystem::create_directories(folder);
  struct Case {
    bool si, se;
    const char* message;  // null: read
  };
  // The order matters: the SCE file is written below as whitese.dat, which removing WhiteSE.DAT
  // leaves behind where file names are case-sensitive. The cases without that file therefore come
  // before those with it.
  const Case cases[] = {
      {true, false, "The file(s) WhiteSE.DAT cannot be found in the specified directory."},
      {false, false, "The file(s) WhiteSI.DAT and WhiteSE.DAT cannot be found in the specified directory."},
      {false, true, "The file(s) WhiteSI.DAT cannot be found in the specified directory."},
      {true, true, nullptr},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder + "/WhiteSI.DAT");
    std::filesystem::remove(folder + "/WhiteSE.DAT");
    if (c.si) WriteFile(folder + "/WhiteSI.DAT", "h\n91 92\n");
    // The lower-case name checks that the file is found whatever the case of its letters.
    if (c.se) WriteFile(folder + "/whitese.dat", "h\n81,82\n");
    double values[kFactoryTileCount];
    // A marker that is in neither file, so an untouched array can be told from one that was read
    // or filled with -1.0.
    std::fill(std::begin(values), std::end(values), 5.0);
    // Answers are queued before the call, because the call itself waits for the folder and the
    // message box.
    ui->AnswerFolder(folder);
    if (c.message != nullptr) ui->AnswerMessageBox(c.message, IDOK);
    EXPECT_EQ(ReadWhiteCalibrationFiles(values), c.message != nullptr ? 1 : 0);
    EXPECT_TRUE(ui->WaitIdle(2000));
    if (c.message != nullptr) {
      EXPECT_EQ(values[0], 5.0);
    } else {
      EXPECT_EQ(values[0], 91.0);
      EXPECT_EQ(values[1], 92.0);
      EXPECT_EQ(values[2], -1.0);
      // The SCE table starts at index 40, right after the 40 SCI values.
      EXPECT_EQ(values[40], 81.0);
      EXPECT_EQ(values[41], 82.0);
    }
  }
  EXPECT_TRUE(ui->LogContains("Specify the directory containing the White Calibration Data files."));
  // The browser cancelled: nothing changes.
  double values[kFactoryTileCount] = {};
  ui->AnswerFolder("");
  // Cancelling returns 0 just as a successful read does, so a caller cannot tell the two apart by
  // the result.
  EXPECT_EQ(ReadWhiteCalibrationFiles(values), 0);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(WhiteTiles, DialogOkSavesAndCancelUndoes) {
  ASSERT_EQ(LoadFactoryWhiteTable("QV1234"), 0);
  CFactoryWhiteTileData& dialog = TheFactoryWhiteTileData();

  // A new file: every cell shows -1.000.
  std::intptr_t result = 0;
  // DoModal returns only when the dialog closes, so it runs on a second thread while this one
  // plays the operator. `result` is read only after join().
  std::thread runner([&] { result = dialog.DoModal(); });
  ASSERT_TRUE(ui->WaitForDialog(IDD_FACTORY_WHITE_TILES));
  auto* grid = dialog.Item<plat::ui::Grid>(IDC_WHITE_TILE_GRID);
  ASSERT_NE(grid, nullptr);
  // The dialog can be found before its cells are filled on the other thread, so the test waits for
  // the bottom right cell before it checks the rest.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return grid->GetCellText(2, 40) == "-1.000"; }));
  for (int col = 1; col <= 2; ++col)
    for (int row = 1; row <= kWhiteTileCount; ++row) EXPECT_EQ(grid->GetCellText(col, row), "-1.000");
  EXPECT_EQ(grid->GetColHeader(1), "SCI");
  ui->SetCell(IDD_FACTORY_WHITE_TILES, IDC_WHITE_TILE_GRID, 1, 1, "95.5");
  ui->SetCell(IDD_FACTORY_WHITE_TILES, IDC_WHITE_TILE_GRID, 2, 40, "12.25");
  ui->Ok(IDD_FACTORY_WHITE_TILES);
  runner.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(IniValue("QV1234", "FACTORY_WhiteTileData", "SCI_360"), "95.500");
  EXPECT_EQ(IniValue("QV1234", "FACTORY_WhiteTileData", "SCE_750"), "12.250");
  EXPECT_EQ(dialog.sci[0], 95.5);

  // Here the edit and the Cancel are queued first, so DoModal can run on this thread. Row 2 is 370
  // nm, hence sci[1] and SCI_370 below.
  ui->SetCell(IDD_FACTORY_WHITE_TILES, IDC_WHITE_TILE_GRID, 1, 2, "42");
  ui->Cancel(IDD_FACTORY_WHITE_TILES);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.sci[1], -1.0);  // the edit is not in use
  // The earlier OK wrote the whole table, untouched cells included, which is why the key reads
  // -1.000; the cancelled 42 never reached the file.
  EXPECT_EQ(IniValue("QV1234", "FACTORY_WhiteTileData", "SCI_370"), "-1.000");
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

TEST_F(WhiteTiles, GridEditsOutsideTheTableAreIgnored) {
  plat::ui::Grid grid;
  SetUpWhiteTileGrid(grid);
  EXPECT_EQ(grid.GetRowHeader(1), "360 nm");
  EXPECT_EQ(grid.GetRowHeader(40), "750 nm");
  EXPECT_EQ(grid.GetColHeader(2), "SCE");
  double values[kFactoryTileCount];
  std::fill(std::begin(values), std::end(values), 1.0);
  FillWhiteTileGrid(grid, values);
  EXPECT_EQ(grid.GetCellText(2, 40), "1.000");
  struct Case {
    int col, row;
    bool taken;
  };
  const Case cases[] = {{1, 1, true}, {2, 40, true}, {0, 1, false}, {3, 1, false},
                        {1, 0, false}, {1, 41, false}, {-1, -1, false}};
  for (const Case& c : cases) {
    // The text goes into the nearest real cell, for example (1, 40) for the notification (1, 41),
    // so a wrongly clamped edit would show up as a change from 1.0 to 7.5.
    grid.SetCellText(std::clamp(c.col, 1, 2), std::clamp(c.row, 1, 40), "7.5");
    double copy[kFactoryTileCount];
    std::copy(std::begin(values), std::end(values), copy);
    EXPECT_EQ(TakeWhiteTileCellEdit(grid, c.col, c.row, copy), c.taken) << c.col << "," << c.row;
    // Counting the differences over all 80 values also catches an edit that lands in the wrong
    // place as well as the right one.
    int changed = 0;
    for (int i = 0; i < kFactoryTileCount; ++i) changed += copy[i] != values[i];
    EXPECT_EQ(changed, c.taken ? 1 : 0);
  }
}

TEST_F(WhiteTiles, ReportInvalidNamesTheSetting) {
  ASSERT_EQ(LoadFactoryWhiteTable("QV1234"), 0);
  ui->AnswerMessageBox("encountered for the SCE setting. Would you like to review your calibration data now?", IDNO);
  EXPECT_EQ(TheFactoryWhiteTileData().ReportInvalid(1), IDNO);
  ui->AnswerMessageBox("for the SCI setting.", IDYES);
  // Yes opens the dialog inside ReportInvalid, so its Cancel has to be queued beforehand; the
  // result is then the dialog's IDCANCEL and not IDYES.
  ui->Cancel(IDD_FACTORY_WHITE_TILES);
  EXPECT_EQ(TheFactoryWhiteTileData().ReportInvalid(0), IDCANCEL);
  EXPECT_TRUE(unexpected.empty()) << unexpected.front();
}

}  // namespace
