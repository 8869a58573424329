/*
 * Runs a driver's sheet while holding the library's panel slot, and carries the profiling flag
 * from stComm into the sheet and back.
 */
#include "panel/DriverPanel.h"

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"

int RunDriverPanel(CControlPanel& panel, unsigned textCannotLoad, const std::function<void()>& onOk) {
  const bool claimed = ControlPanelSlot().Claim([&panel]() -> plat::ui::Window* {
    panel.m_bCalventoEnabled = stComm.bCalventoEnabled;
    g_pControlPanel = &panel;
    return &panel;
  });
  if (!claimed) return -1;
  const auto result = static_cast<int>(panel.DoModal());
  if (result == -1) {
    if (textCannotLoad != 0) MessageBoxById(textCannotLoad, MB_OK);
  } else {
    if (result == IDOK || !panel.m_statusPage.Form().calventoOnlyOnOk)
      stComm.bCalventoEnabled = panel.m_bCalventoEnabled;
    // The slot is still held here, so another panel is refused until onOk has returned.
    if (result == IDOK && onOk) onOk();
  }
  g_pControlPanel = nullptr;
  ControlPanelSlot().Release();
  return result;
}
