#include "panel/DriverPanel.h"

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"

int RunDriverPanel(CControlPanel& panel, unsigned textCannotLoad, const std::function<void()>& onOk) {
  if (g_pControlPanel != nullptr) {
    const auto handle = g_pControlPanel->Handle();
    if (handle != 0) {
      plat::ui::PostToThread(g_pControlPanel->OwnerQueue(), [handle] {
        if (auto* window = plat::ui::Window::FromHandle(handle)) window->SetFocus();
      });
    }
    return -1;
  }
  panel.m_bCalventoEnabled = stComm.bCalventoEnabled;
  g_pControlPanel = &panel;
  const auto result = static_cast<int>(panel.DoModal());
  if (result == -1) {
    if (textCannotLoad != 0) MessageBoxById(textCannotLoad, MB_OK);
  } else if (result == IDOK) {
    stComm.bCalventoEnabled = panel.m_bCalventoEnabled;
    if (onOk) onOk();
  }
  g_pControlPanel = nullptr;
  return result;
}
