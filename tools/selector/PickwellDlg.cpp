/*
 * Fills a list with the driver folders found on disk and stores the operator's pick. OnInitDialog
 * reads the driver folder through CTVRegistry, passes it to InstalledDrivers and selects the first
 * entry; OnOK writes the selected name back through the same interface. WindowProc opens the About
 * box from the system menu item that OnInitDialog appends.
 */
#include "PickwellDlg.h"

#include <hubrix/TVRegistry.h>
#include <plat/home.h>
#include <plat/module.h>
#include <plat/resource.h>

#include <filesystem>

#include "PickwellIds.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;

constexpr std::uint32_t kWmQueryDragIcon = 0x0037;
constexpr std::uint32_t kWmSysCommand = 0x0112;
constexpr int kBigIconSize = 32;  // the system's icon metrics
constexpr int kSmallIconSize = 16;

}  // namespace

std::vector<std::string> InstalledDrivers(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  const fs::path base = plat::MapPath(folder);
  // Errors land in ec instead of being thrown: a folder that cannot be opened, or a failed step,
  // ends the loop with the names gathered so far.
  std::error_code ec;
  fs::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Separate from ec, so an entry that cannot be examined is skipped without ending the loop.
    std::error_code e;
    if (!it->is_directory(e)) continue;
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(it->path() / (name + plat::ModuleSuffix()), e)) names.push_back(name);
  }
  return names;
}

CAboutDlg::CAboutDlg(ui::Window* parent) : Dialog(IDD_ABOUTBOX, parent) {}

CPickwellDlg::CPickwellDlg(ui::Window* parent) : Dialog(IDD_PICKWELL_DIALOG, parent) {}

bool CPickwellDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  const std::string about = plat::res::LoadString(&plat::ThisModule(), IDS_ABOUTBOX);
  if (!about.empty()) {
    if (ui::WindowMenu* system = GetSystemMenu()) {
      system->AppendMenu(MF_SEPARATOR);
      system->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(IDR_MAINFRAME, true);
  SetIcon(IDR_MAINFRAME, false);

  // DriverPath as it is stored; the interface fills at most 513 bytes.
  char folder[513] = {};
  CTVRegistry registry;
  registry.GetRegistryInfo(0, 1, folder);
  ui::Control* list = GetDlgItem(IDC_DRIVER_LIST);
  if (list != nullptr) {
    for (const std::string& name : InstalledDrivers(folder)) list->AddString(name);
    // An empty list gets no selection, so OnOK then stores nothing.
    if (list->GetCount() > 0) list->SetCurSel(0);
  }
  return true;
}

void CPickwellDlg::OnOK() {
  ui::Control* list = GetDlgItem(IDC_DRIVER_LIST);
  const int selected = list != nullptr ? list->GetCurSel() : -1;
  if (selected >= 0) {
    const std::string name = list->GetItemText(selected);
    CTVRegistry registry;
    registry.SetRegistryInfo(0, 0, name.c_str());
  }
  Dialog::OnOK();
}

std::intptr_t CPickwellDlg::WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kWmSysCommand:
      // The mask drops the low four bits: 0x001F still matches 0x0010, 0x0020 does not.
      if ((wParam & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return 0;
      }
      break;
    case kWmQueryDragIcon:
      return bigIcon_;
    default:
      break;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

// The id is kept for Icon() and the drag icon query; this overload hides the base SetIcon, hence
// the qualified call.
void CPickwellDlg::SetIcon(unsigned icon, bool big) {
  (big ? bigIcon_ : smallIcon_) = icon;
  // The window shows it: in its caption, in the task switcher and, minimised,
  // as the window itself.
  ui::Window::SetIcon(ui::LoadIconImage(&plat::ThisModule(), icon, big ? kBigIconSize : kSmallIconSize), big);
}
