// The white-tile and virtual-port dialogs, with a scripted operator.
#include <gtest/gtest.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FactoryWhiteTileData.h"
#include "ManagerResourceIds.h"
#include "TestHome.h"
#include "VirtualPortDlg.h"

namespace {

using hubrix::intercept::CFactoryWhiteTileData;
using hubrix::intercept::CVirtualPortDlg;
using hubrix::intercept::ParseWhiteCalibrationFile;
namespace ui = plat::ui;
namespace reg = plat::reg;

// Runs the dialogs through DoModal while a scripted session plays the operator, and checks the
// white-tile file parser directly on strings. A test first queues its cell edits, clicks, message
// answers and closing button in the order the dialog will meet them, then calls DoModal, and last
// looks at what remains: the 80-value table, m_strPort, the session log or the registry. The
// white-tile tests write their data files into folders under the current test home. The
// virtual-port tests extend the same fixture with the registry value that bounds the list of ports
// offered.
constexpr const char* kInterceptKey = "Software\\Tavrell\\Spectrophotometers";

class InterceptDialogs : public ::testing::Test {
 protected:
  // Whatever the session reports through this callback becomes a non-fatal failure, so the test
  // runs on and its own checks still report.
  ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string Folder(const std::string& name) {
    const std::string path = hubrix::test::CurrentHome() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A data file: a heading line, then the values 6 to a line, comma- and
  // space-separated.
  static std::string DataFile(double first, int count) {
    // The heading holds a number on purpose: a parser that did not skip the first line would take
    // 12345 as a value.
    std::string text = "White tile 12345\r\n";
    for (int i = 0; i < count; ++i) {
      text += std::to_string(first + i);
      text += (i % 10 == 9) ? "\r\n" : (i % 2 ? ", " : " ");
    }
    return text + "\r\ntrailing line\r\n";
  }
};

TEST(WhiteCalibrationFile, TheFileRule) {
  struct Case {
    const char* what;
    std::string text;
    bool read;
    double first, last;
  } cases[] = {
      {"40 values on lines 2 to 5", "head\n" + std::string(40 * 2, ' '), false, 0, 0},
      {"fields at spaces and commas", [] {
         // Each line ends in a comma before its CR LF. The value 39 at index 39 shows that this
         // comma adds no empty field that would shift the later values.
         std::string t = "head\r\n";
         for (int line = 0; line < 4; ++line) {
           for (int i = 0; i < 10; ++i) t += std::to_string(line * 10 + i) + (i % 2 ? "," : " ");
           t += "\r\n";
         }
         return t;
       }(), true, 0, 39},
      {"a sixth line is ignored", "h\n1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17 18 19 20\n"
                                  "21 22 23 24 25 26 27 28 29 30\n31 32 33 34 35 36 37 38 39\n40\n", false, 0, 0},
      {"more than 40 fields", "h\n" + [] {
         std::string t;
         for (int i = 0; i < 45; ++i) t += plat::DecimalText("%f", 90 + i * 0.1) + " ";
         return t;
       }() + "\n", true, 90, 93.9},
      {"a field that is not a number", "h\n1 2 x 4\n", false, 0, 0},
      {"empty", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double values[40];
    // No row contains -7, so finding it afterwards means that the parser did not write there.
    std::fill(values, values + 40, -7.0);
    EXPECT_EQ(ParseWhiteCalibrationFile(c.text, values), c.read);
    if (c.read) {
      EXPECT_NEAR(values[0], c.first, 1e-9);
      EXPECT_NEAR(values[39], c.last, 1e-9);
    } else {
      // A refused text must leave the caller's array as it was, even when 39 good values were read
      // before the shortage showed.
      EXPECT_EQ(values[0], -7.0);
    }
  }
}

// The table holds the SCI row at 0 to 39 and the SCE row at 40 to 79. Grid rows and columns count
// from 1, so a cell lands at (row - 1) * 40 + (column - 1): row 2, column 3 is index 42, and row
// 1, column 40 is index 39.
TEST_F(InterceptDialogs, WhiteTileGridEditsAndHaveDisk) {
  const std::string disk = Folder("disk");
  WriteFile(disk + "/WhiteSI.DAT", DataFile(50, 40));
  WriteFile(disk + "/whitese.dat", DataFile(20, 40));  // found without regard to case
  double table[80];
  std::fill(table, table + 80, -1.0);
  CFactoryWhiteTileData dlg;
  dlg.SetTable(table);
  session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 2, 3, "77.25");
  session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 1, 40, "100");
  session->Cancel(IDD_WHITE_TILE);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Edits reach the dialog's table even though it was cancelled. A caller that wants to drop them
  // must check the DoModal result before taking the table.
  dlg.GetTable(table);
  EXPECT_EQ(table[39], 100.0);
  EXPECT_EQ(table[40 + 2], 77.25);
  EXPECT_EQ(table[0], -1.0);

  CFactoryWhiteTileData disked;
  disked.SetTable(table);
  // The click opens the folder browser, so its answer has to be queued between the click and the
  // OK.
  session->Click(IDD_WHITE_TILE, IDC_WHITE_TILE_HAVE_DISK);
  session->AnswerFolder(disk);
  session->Ok(IDD_WHITE_TILE);
  EXPECT_EQ(disked.DoModal(), IDOK);
  disked.GetTable(table);
  // WhiteSI.DAT runs from 50 to 89 and whitese.dat from 20 to 59. The different starts would
  // expose swapped files or a wrong offset between the two halves.
  EXPECT_EQ(table[0], 50.0);
  EXPECT_EQ(table[39], 89.0);
  EXPECT_EQ(table[40], 20.0);
  EXPECT_EQ(table[79], 59.0);
  EXPECT_TRUE(session->LogContains("Specify the directory containing the White Calibration Data files."));
}

// Loading is all or nothing: when either file is missing or short, neither half of the table
// changes, even if the other file is complete. A missing file is named in the message, while a
// short one brings the directory prompt as a message box.
TEST_F(InterceptDialogs, HaveDiskProblemsLeaveTheTable) {
  struct Case {
    const char* what;
    const char* si;  // null: no file
    const char* se;
    const char* message;
  } cases[] = {
      {"SCE missing", "full", nullptr, "The file(s) WhiteSE.DAT cannot be found in the specified directory."},
      {"both missing", nullptr, nullptr,
       "The file(s) WhiteSI.DAT and WhiteSE.DAT cannot be found in the specified directory."},
      {"SCE short", "full", "short", "Specify the directory containing the White Calibration Data files."},
      {"SCI short", "short", "full", "Specify the directory containing the White Calibration Data files."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the files of an earlier case from standing in for a missing
    // one.
    const std::string disk = Folder("case" + std::to_string(n++));
    // One value short, 39 instead of 40, is the smallest shortage the file rule must refuse.
    if (c.si) WriteFile(disk + "/WhiteSI.DAT", DataFile(50, std::string(c.si) == "full" ? 40 : 39));
    if (c.se) WriteFile(disk + "/WhiteSE.DAT", DataFile(20, std::string(c.se) == "full" ? 40 : 39));
    double table[80];
    std::fill(table, table + 80, 12.5);
    CFactoryWhiteTileData dlg;
    dlg.SetTable(table);
    session->Click(IDD_WHITE_TILE, IDC_WHITE_TILE_HAVE_DISK);
    // The slash at the end checks that a folder answer may already carry its separator.
    session->AnswerFolder(disk + "/");
    session->AnswerMessageBox(c.message, IDOK);
    session->Ok(IDD_WHITE_TILE);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    dlg.GetTable(table);
    for (double v : table) ASSERT_EQ(v, 12.5);
  }
  // The browser cancelled: nothing asked, nothing changed.
  CFactoryWhiteTileData dlg;
  double table[80];
  std::fill(table, table + 80, 3.0);
  dlg.SetTable(table);
  session->Click(IDD_WHITE_TILE, IDC_WHITE_TILE_HAVE_DISK);
  session->AnswerFolder("");
  session->Ok(IDD_WHITE_TILE);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  dlg.GetTable(table);
  EXPECT_EQ(table[17], 3.0);
}

class VirtualPorts : public InterceptDialogs {
 protected:
  // Null still creates the key but leaves the value out, which is a different case from having no
  // key at all. A failed assertion here returns from this helper only, not from the calling test.
  void SetMax(const char* value) {
    reg::Key key;
    ASSERT_EQ(key.Create(reg::Root::LocalMachine, kInterceptKey), reg::kOk);
    if (value) {
      ASSERT_EQ(key.SetString("MaxVirtualSerialPorts", value), reg::kOk);
    }
  }
  std::string Max() {
    reg::Key key;
    std::string out = "<none>";
    if (key.Open(reg::Root::LocalMachine, kInterceptKey) == reg::kOk) key.QueryString("MaxVirtualSerialPorts", out);
    return out;
  }
  // The add dialog's list and selection, cancelled.
  std::pair<std::string, std::string> AddList() {
    std::string items, selected;
    // The list can be read while the dialog is up, so this subclass copies it out during
    // initialisation, through pointers to locals that outlive the modal run.
    struct Probe : CVirtualPortDlg {
      std::string* items;
      std::string* selected;
      Probe(std::string* i, std::string* s) : CVirtualPortDlg(IDD_ADD_VIRTUAL_PORT), items(i), selected(s) {}
      bool OnInitDialog() override {
        // The base class must run first, because it fills the list and sets the selection read
        // below.
        const bool r = CVirtualPortDlg::OnInitDialog();
        ui::Control* list = GetDlgItem(IDC_ADD_PORT_LIST);
        for (int i = 0; i < list->GetCount(); ++i) *items += (i ? " " : "") + list->GetItemText(i);
        *selected = list->GetCurSel() >= 0 ? list->GetItemText(list->GetCurSel()) : "";
        return r;
      }
    } dlg(&items, &selected);
    session->Cancel(IDD_ADD_VIRTUAL_PORT);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    return {items, selected};
  }
};

// A missing, unreadable or out-of-range bound counts as 9 and is written back as "9"; a usable one
// is written back in plain form, so " 5" becomes "5". COM4 is preselected when it is offered,
// while a list ending at COM3 falls back to COM1.
TEST_F(VirtualPorts, TheBoundOfTheAddList) {
  // The rows below keep pointers into this string, so it must live as long as they do.
  const std::string nine = "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9";
  struct Case {
    const char* what;
    const char* value;  // null: key without the value
    const char* offered;
    const char* selected;
    const char* rewritten;
  } cases[] = {
      {"missing", nullptr, nine.c_str(), "COM4", "9"},
      {"300", "300", nine.c_str(), "COM4", "9"},
      {"0", "0", nine.c_str(), "COM4", "9"},
      {"empty", "", nine.c_str(), "COM4", "9"},
      {"not a number", "abc", nine.c_str(), "COM4", "9"},
      {"trailing letters", "5x", nine.c_str(), "COM4", "9"},
      {"fills the buffer", nullptr, nine.c_str(), "COM4", "9"},
      {"3", "3", "COM1 COM2 COM3", "COM1", "3"},
      {"5", " 5", "COM1 COM2 COM3 COM4 COM5", "COM4", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Showing the dialog rewrites the value, so each case starts from a deleted key.
    reg::DeleteKey(reg::Root::LocalMachine, kInterceptKey);
    const std::string filling(127, '7');
    // This row is picked by its name and gets 127 sevens; the null in its value column is not
    // used.
    SetMax(std::string(c.what) == "fills the buffer" ? filling.c_str() : c.value);
    const auto [offered, selected] = AddList();
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(Max(), c.rewritten);
  }
  // No key: the bound is 9 and nothing is written.
  reg::DeleteKey(reg::Root::LocalMachine, kInterceptKey);
  EXPECT_EQ(AddList().first, nine);
  EXPECT_FALSE(reg::KeyExists(reg::Root::LocalMachine, kInterceptKey));
}

// With COM4 taken, the preselection moves to COM5, the next port offered, and not back to COM1.
TEST_F(VirtualPorts, VirtualPortsAreNotOffered) {
  SetMax("6");
  plat::VspApi library;
  ASSERT_EQ(library.AddSerialPort("COM4"), plat::kVspOk);
  ASSERT_EQ(library.AddSerialPort("COM2"), plat::kVspOk);
  const auto [offered, selected] = AddList();
  EXPECT_EQ(offered, "COM1 COM3 COM5 COM6");
  EXPECT_EQ(selected, "COM5");
  // The fixture does not remove added ports, so the test does it.
  library.DeleteSerialPort("COM4");
  library.DeleteSerialPort("COM2");
}

TEST_F(VirtualPorts, APortThatOpensIsAskedFor) {
  SetMax("9");
  // COM1 opens (a terminal behind it); COM5 leads nowhere.
  auto physical = plat::vserial::PtyPair::Create("COM1");
  // The pair has to stay in scope while the dialogs run, since it is what lets COM1 open.
  ASSERT_NE(physical, nullptr);
  ASSERT_EQ(symlink("/nonexistent/tty", (hubrix::test::CurrentHome() + "/ports/COM5").c_str()), 0);
  const char* question = "define a physical serial port as a virtual serial port";

  CVirtualPortDlg dlg(IDD_ADD_VIRTUAL_PORT);
  session->SelectText(IDD_ADD_VIRTUAL_PORT, IDC_ADD_PORT_LIST, "COM1");
  session->Ok(IDD_ADD_VIRTUAL_PORT);
  // Answering No keeps the dialog open after the second message, so the next selection and OK
  // belong to the same DoModal call.
  session->AnswerMessageBox(question, IDNO);
  session->AnswerMessageBox("Please select a different port.", IDOK);
  session->SelectText(IDD_ADD_VIRTUAL_PORT, IDC_ADD_PORT_LIST, "COM1");
  session->Ok(IDD_ADD_VIRTUAL_PORT);
  session->AnswerMessageBox(question, IDYES);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strPort, "COM1");

  CVirtualPortDlg quiet(IDD_ADD_VIRTUAL_PORT);
  session->SelectText(IDD_ADD_VIRTUAL_PORT, IDC_ADD_PORT_LIST, "COM5");
  // No answer is queued here: a port that fails to open is accepted without the question.
  session->Ok(IDD_ADD_VIRTUAL_PORT);
  EXPECT_EQ(quiet.DoModal(), IDOK);
  EXPECT_EQ(quiet.m_strPort, "COM5");
}

TEST_F(VirtualPorts, TheDeleteList) {
  // Without virtual ports: a message and result 0, the list never shown.
  CVirtualPortDlg none(IDD_DELETE_VIRTUAL_PORT);
  session->AnswerMessageBox("There are no virtual serial ports to delete.", IDOK);
  EXPECT_EQ(none.DoModal(), 0);
  EXPECT_FALSE(session->LogContains("show dialog 11251"));

  plat::VspApi library;
  for (const char* port : {"COM7", "COM99", "COM3"}) ASSERT_EQ(library.AddSerialPort(port), plat::kVspOk);
  {
    // This block closes the key before the port list is read.
    reg::Key key;  // listed, but not virtual
    ASSERT_EQ(key.Create(reg::Root::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM"), reg::kOk);
    ASSERT_EQ(key.SetString("Serial0", "COM1"), reg::kOk);
  }
  // The order is that of adding, not sorted by number. COM99 is left out although the library
  // accepted it, and so is COM1, which appears only in the registry map.
  EXPECT_EQ(CVirtualPortDlg::VirtualPortList(), (std::vector<std::string>{"COM7", "COM3"}));
  CVirtualPortDlg dlg(IDD_DELETE_VIRTUAL_PORT);
  session->SelectText(IDD_DELETE_VIRTUAL_PORT, IDC_DELETE_PORT_LIST, "COM3");
  session->Ok(IDD_DELETE_VIRTUAL_PORT);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strPort, "COM3");
  for (const char* port : {"COM7", "COM99", "COM3"}) library.DeleteSerialPort(port);
}

}  // namespace
