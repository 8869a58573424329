/*
 * Keeps the open panel's window under a mutex and posts focus requests to its owner's thread.
 */
#include "panel/PanelSlot.h"

bool CPanelSlot::Claim(const std::function<plat::ui::Window*()>& make, bool focus) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pOpen != nullptr) {
    const auto handle = m_pOpen->Handle();
    if (focus && handle != 0) {
      // On the panel's own thread; a panel closed meanwhile is not found.
      plat::ui::PostToThread(m_pOpen->OwnerQueue(), [handle] {
        if (auto* window = plat::ui::Window::FromHandle(handle)) window->SetFocus();
      });
    }
    return false;
  }
  // The mutex is held while make runs, so make must not call Claim or Release on this slot.
  m_pOpen = make();
  return true;
}

CPanelSlot& ControlPanelSlot() {
  static CPanelSlot slot;
  return slot;
}

void CPanelSlot::Release() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pOpen = nullptr;
}
