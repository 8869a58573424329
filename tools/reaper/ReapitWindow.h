// The process terminator's one window.  It is never shown; it answers the
// few messages a plain application window handles.
#pragma once
#include <plat/ui.h>

#include <cstdint>

class CReapitWindow : public plat::ui::FrameWindow {
 public:
  // Paint: text 106 centred in the client area.  Command 105 ends the
  // window.  Everything else takes the default course.
  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  // Ending the window ends the thread's message loop.
  void OnDestroy() override;
  void Paint(plat::ui::Canvas& canvas);
};
