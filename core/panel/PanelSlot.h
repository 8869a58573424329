// One control panel at a time per library, whichever thread asks: the
// ControlPanel export of every form (the core's sheet, a driver's own sheet
// or dialog, the later generations' sheets) takes the library's slot before
// it shows its panel and gives it back afterwards.  The check and the
// taking happen under one lock, so two threads calling at once never open
// two panels.
//
//   std::unique_ptr<CMySheet> sheet;
//   CPanelSlot& slot = ControlPanelSlot();
//   if (!slot.Claim([&] { sheet.reset(new (std::nothrow) CMySheet); return sheet.get(); })) return -1;
//   if (!sheet) return -1;                     // could not be made
//   const int result = sheet->DoModal();
//   slot.Release();
#pragma once
#include <functional>
#include <mutex>

#include <plat/ui.h>

class CPanelSlot {
 public:
  // Under the lock: when a panel is open, gives it the focus (unless
  // `focus` is false) and returns false without calling `make`.  Otherwise
  // calls `make` and keeps the window it made (null: the slot stays free)
  // as the open panel; true.
  bool Claim(const std::function<plat::ui::Window*()>& make, bool focus = true);
  // The panel has closed: the slot is free.
  void Release();

 private:
  std::mutex m_lock;
  plat::ui::Window* m_pOpen = nullptr;
};

// The library's slot, which every form of its control panel takes.
CPanelSlot& ControlPanelSlot();
