#include "V68Sheet.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <plat/module.h>
#include <plat/rc.h>

#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"

namespace hubrix::v68 {

namespace {

constexpr int kCalventoBox = 3001, kProfileField = 10190;
constexpr unsigned kLoadFailed = 101, kNoProfileObject = 1146, kNoProfile = 1147, kProfileEnabled = 1148;

std::mutex g_panelLock;
CPanelSheet* g_pPanel = nullptr;

}  // namespace

void CCalibrationPage::WriteStore() { SetExpiration(); }

void ShowProfileState(plat::ui::PropertyPage& page, const hubrix::later::CProfileClient& profile,
                      int calventoEnabled, int serialControl) {
  const std::string serial(stComm.szSerialNumber, strnlen(stComm.szSerialNumber, sizeof stComm.szSerialNumber));
  auto* box = page.GetDlgItem(kCalventoBox);
  if (!profile.IsAvailable()) {
    if (box != nullptr) box->EnableWindow(false);
    page.CheckDlgButton(kCalventoBox, 0);
    page.SetDlgItemText(kProfileField, Text(kNoProfileObject));
  } else if (profile.IsLoaded()) {
    if (box != nullptr) box->EnableWindow(true);
    page.CheckDlgButton(kCalventoBox, calventoEnabled != 0 ? 1 : 0);
    page.SetDlgItemText(kProfileField, calventoEnabled != 0 ? Text(kProfileEnabled)
                                                            : "Calvento has been turned off by the user.");
  } else {
    if (box != nullptr) box->EnableWindow(false);
    page.CheckDlgButton(kCalventoBox, 0);
    std::string text = Text(kNoProfile);
    if (const auto p = text.find("%s"); p != std::string::npos) text.replace(p, 2, serial);
    page.SetDlgItemText(kProfileField, text);
  }
  page.SetDlgItemText(serialControl, serial);
}

CPanelSheet::CPanelSheet() : plat::ui::PropertySheet("Properties") {
  SetTitle(std::string(stComm.szInstrumentName, strnlen(stComm.szInstrumentName, sizeof stComm.szInstrumentName)));
  flags() &= ~plat::ui::kPshHasHelp;
  flags() |= plat::ui::kPshNoApplyNow;
}

int RunPanelSheet(CPanelSheet* (*make)()) {
  std::unique_ptr<CPanelSheet> panel;
  {
    std::lock_guard lock(g_panelLock);
    if (g_pPanel != nullptr) {
      const auto handle = g_pPanel->Handle();
      if (handle != 0) {
        plat::ui::PostToThread(g_pPanel->OwnerQueue(), [handle] {
          if (auto* window = plat::ui::Window::FromHandle(handle)) window->SetFocus();
        });
      }
      return -1;
    }
    panel.reset(make());
    if (!panel) return -1;
    panel->m_bCalventoEnabled = stComm.bCalventoEnabled;
    g_pPanel = panel.get();
  }
  const auto result = static_cast<int>(panel->DoModal());
  if (result == -1) {
    MessageBoxById(kLoadFailed, MB_OK);
  } else if (result == IDOK) {
    // Cancel leaves the driver's switch as it was.
    stComm.bCalventoEnabled = panel->m_bCalventoEnabled;
  }
  std::lock_guard lock(g_panelLock);
  g_pPanel = nullptr;
  return result;
}

}  // namespace hubrix::v68
