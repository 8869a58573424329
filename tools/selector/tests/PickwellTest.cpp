// The selector's dialog with a scripted operator, and the built program
// without one.
#include <gtest/gtest.h>
#include <plat/registry.h>
#include <plat/ui_script.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "PickwellDlg.h"
#include "PickwellIds.h"
#include "TestHome.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
namespace reg = plat::reg;
using hubrix::test::CurrentHome;

constexpr char kReadKey[] = "Software\\Tavrell\\Spectrophotometers";
constexpr char kWriteKey[] = "Software\\Tavrell\\Common Files\\Spectrophotometers";
constexpr std::uint32_t kWmSysCommand = 0x0112;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "module";
}

// The driver folder of the cases: three drivers among things that are none.
void MakeDriverFolder(const fs::path& dir) {
  fs::create_directories(dir);
  Touch(dir / "Alpha" / "Alpha.so");
  fs::create_directories(dir / "Beta");       // no library
  Touch(dir / "Gamma" / "Other.so");          // a library of another name
  Touch(dir / "Delta.so");                    // loose in the folder
  Touch(dir / "kelRODD" / "kelRODD.so");      // mixed case, shown as it is
  Touch(dir / "Omega" / "Omega.so");
  fs::create_directories(dir / "Zeta" / "Zeta.so");  // a folder, not a library
  fs::create_symlink(dir / "Alpha" / "Alpha.so", dir / "Eps");  // a link to a file
}

// Sets DriverPath (none when `path` is null) and makes the key OK writes to.
void SetDriverPath(const char* path) {
  reg::Key read, write;
  ASSERT_EQ(read.Create(reg::Root::LocalMachine, kReadKey), reg::kOk);
  if (path != nullptr) {
    ASSERT_EQ(read.SetString("DriverPath", path), reg::kOk);
  }
  ASSERT_EQ(write.Create(reg::Root::LocalMachine, kWriteKey), reg::kOk);
}

// The value, or "<none>".
std::string Value(const char* key, const char* name) {
  reg::Key k;
  if (k.Open(reg::Root::LocalMachine, key, reg::kRead) != reg::kOk) return "<none>";
  char buf[600] = {};
  std::uint32_t type = 0, size = sizeof buf - 1;
  if (k.Query(name, &type, buf, &size) != reg::kOk) return "<none>";
  return std::string(buf, size);
}

// The dialog as the operator leaves it: what the list held when OK came,
// and a system command sent first when asked.
class ProbeDlg : public CPickwellDlg {
 public:
  std::vector<std::string> items;
  int selected = -2;
  unsigned sysCommand = 0;
  std::vector<plat::res::MenuItem> systemMenu;
  void OnOK() override {
    systemMenu = GetSystemMenu()->Items();
    if (sysCommand != 0) SendMessage(kWmSysCommand, sysCommand);
    ui::Control* list = GetDlgItem(IDC_DRIVER_LIST);
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) items.push_back(list->GetItemText(i));
    selected = list != nullptr ? list->GetCurSel() : -2;
    CPickwellDlg::OnOK();
  }
};

TEST(Pickwell, ListsTheInstalledDriversAndStoresTheChoice) {
  const std::string home = CurrentHome();
  const std::vector<std::string> three = {"Alpha", "kelRODD", "Omega"};
  struct Case {
    const char* what;
    std::string driverPath;  // "<none>": no value
    int select;              // the operator's choice, -1: none
    std::vector<std::string> items;
    int selected;
    std::string stored;
  } cases[] = {
      {"the drivers, sorted, the first selected", home + "/drivers", -1, three, 0, "Alpha"},
      {"another choice", home + "/drivers", 1, three, 1, "kelRODD"},
      {"a drive path", "C:\\Drivers", -1, three, 0, "Alpha"},
      {"an empty folder", home + "/empty", -1, {}, -1, "<none>"},
      {"no DriverPath", "<none>", -1, {}, -1, "<none>"},
      {"an empty DriverPath", "", -1, {}, -1, "<none>"},
      {"a file as DriverPath", home + "/drivers/Delta.so", -1, {}, -1, "<none>"},
      {"a missing folder", home + "/nowhere", -1, {}, -1, "<none>"},
  };
  MakeDriverFolder(home + "/drivers");
  MakeDriverFolder(home + "/drive_c/Drivers");
  fs::create_directories(home + "/empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home + "/registry.reg");
    SetDriverPath(c.driverPath == "<none>" ? nullptr : c.driverPath.c_str());
    ui::ScriptedSession session([](const std::string& m) { ADD_FAILURE() << m; });
    if (c.select >= 0) session->Select(IDD_PICKWELL_DIALOG, IDC_DRIVER_LIST, c.select);
    session->Ok(IDD_PICKWELL_DIALOG);
    ProbeDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.items, c.items);
    EXPECT_EQ(dlg.selected, c.selected);
    EXPECT_EQ(Value(kWriteKey, "Active"), c.stored);
    EXPECT_EQ(Value(kReadKey, "Active"), "<none>");
  }
}

TEST(Pickwell, SystemCommandsOfTheAboutItem) {
  SetDriverPath(nullptr);
  struct Case {
    unsigned command;
    bool about;
  } cases[] = {{IDM_ABOUTBOX, true}, {31, true}, {32, false}, {15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ui::ScriptedSession session([](const std::string& m) { ADD_FAILURE() << m; });
    session->SetPatience(2000);  // an About box nobody expects fails soon
    session->Ok(IDD_PICKWELL_DIALOG);
    if (c.about) session->Ok(IDD_ABOUTBOX);
    ProbeDlg dlg;
    dlg.sysCommand = c.command;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The About box (its text; the menu item's text is in the log anyway).
    EXPECT_EQ(session->LogContains("Pickwell Version 1.0"), c.about) << session->LogText();
    // The window's own system menu: Close, a separator, the About item.
    ASSERT_EQ(dlg.systemMenu.size(), 3u);
    EXPECT_EQ(dlg.systemMenu[0].id, ui::kScClose);
    EXPECT_TRUE(dlg.systemMenu[1].id == 0 && dlg.systemMenu[1].text.empty());  // a separator
    EXPECT_EQ(dlg.systemMenu[2].id, IDM_ABOUTBOX);
    EXPECT_EQ(dlg.systemMenu[2].text, u"&About Pickwell...");
    EXPECT_EQ(dlg.Icon(true), static_cast<unsigned>(IDR_MAINFRAME));
    EXPECT_EQ(dlg.Icon(false), static_cast<unsigned>(IDR_MAINFRAME));
    // The window itself shows the program's icon, at both sizes.
    ASSERT_NE(dlg.GetIcon(true), nullptr);
    ASSERT_NE(dlg.GetIcon(false), nullptr);
    EXPECT_GT(dlg.GetIcon(true)->width, dlg.GetIcon(false)->width);
  }
}

TEST(Pickwell, WithoutAnOperatorTheProgramEndsWithCancel) {
  MakeDriverFolder(CurrentHome() + "/drivers");
  SetDriverPath((CurrentHome() + "/drivers").c_str());
  hubrix::reaper::ChildSet run;
  const std::string output = CurrentHome() + "/output.txt";
  const pid_t pid = run.Start(PICKWELL_PROGRAM, {},
                              hubrix::reaper::EnvironmentWithout({"HUBRIX_HOME", "HUBRIX_UI", "HUBRIX_TIME_SCALE"},
                                                                 {"HUBRIX_HOME=" + CurrentHome()}),
                              -1, output);
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(run.WaitEnded(pid, 30000, &status)) << "still running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Select Spectrophotometer"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Cancel"), std::string::npos) << text.str();
  EXPECT_EQ(Value(kWriteKey, "Active"), "<none>");
}

}  // namespace
