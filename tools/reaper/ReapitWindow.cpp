/*
 * Answers painting and the exit command itself and leaves the rest to FrameWindow; destroying the
 * window reaches OnDestroy, whose quit message stops the loop.
 */
#include "ReapitWindow.h"

#include <plat/resource.h>

#include "ReapitIds.h"

namespace {
constexpr std::uint32_t kWmPaint = 0x000F;
}  // namespace

std::intptr_t CReapitWindow::WindowProc(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == kWmPaint) {
    plat::ui::Canvas canvas;
    Paint(canvas);
    return 0;
  }
  if (message == plat::ui::kWmCommand && (wParam & 0xFFFFu) == IDM_REAPIT_EXIT) {
    DestroyWindow();
    return 0;
  }
  return FrameWindow::WindowProc(message, wParam, lParam);
}

void CReapitWindow::OnDestroy() { plat::ui::PostQuitMessage(0); }

void CReapitWindow::Paint(plat::ui::Canvas& canvas) {
  const std::string text = plat::res::LoadString(&plat::ThisModule(), IDS_REAPIT_PAINT);
  const plat::ui::Size extent = plat::ui::TextExtent(*this, text);
  const plat::ui::Rect client = GetClientRect();
  // Halving the spare room centres the text: client 200, text 50 gives left 75. Wider text gives a
  // negative left and overhangs both sides.
  const int left = (client.Width() - extent.cx) / 2;
  const int top = (client.Height() - extent.cy) / 2;
  canvas.DrawText({left, top, left + extent.cx, top + extent.cy}, text);
}
