// The selector's dialogs: the main dialog, which lists the installed drivers
// and stores the chosen one as the active driver, and the About box.
#pragma once
#include <plat/ui.h>

#include <cstdint>
#include <string>
#include <vector>

// The installed drivers in `folder`: every sub-folder X that holds the
// module X/X.so, by its name as it stands on disk (any order).  A folder
// that is missing, empty or no folder at all holds none.
std::vector<std::string> InstalledDrivers(const std::string& folder);

class CAboutDlg : public plat::ui::Dialog {
 public:
  explicit CAboutDlg(plat::ui::Window* parent = nullptr);
};

class CPickwellDlg : public plat::ui::Dialog {
 public:
  explicit CPickwellDlg(plat::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  // Stores the selected driver's name as the active driver and closes;
  // with nothing selected it stores nothing.
  void OnOK() override;
  // System commands (16 to 31: the About box) and the drag icon.
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

  unsigned Icon(bool big) const { return big ? bigIcon_ : smallIcon_; }

 private:
  // The program's icon resource as the window's big or small icon.
  void SetIcon(unsigned icon, bool big);

  unsigned bigIcon_ = 0;
  unsigned smallIcon_ = 0;
};
