// The traffic monitor window: a frame with a read-only edit control in its
// upper half that shows the relayed traffic, one line per chunk.  It keeps
// the last 64 KiB of text (whole lines), so a long relay never makes each
// update copy more than that.  Runs on its own thread (CMonitorThread).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <plat/ui.h>

namespace hubrix::intercept {

class CMonitorWnd : public plat::ui::FrameWindow {
 public:
  static constexpr std::size_t kKeptBytes = 64 * 1024;

  void OnCreate() override;
  void OnSize(int cx, int cy) override;
  bool OnCommand(int id, int code) override;
  // Appends the text and CR LF and scrolls to the last line.
  void AppendText(std::string_view text);
  const std::string& Text() const { return m_text; }

  // The edit control's place for a client area of cx x cy pixels: 10 pixels
  // in from the sides and the top, down to 10 pixels above the middle.
  static plat::ui::Rect EditRect(int cx, int cy);
  // Drops whole lines from the front until at most `limit` bytes are left
  // (the tail of a single longer line when nothing else fits).
  static void KeepTail(std::string& text, std::size_t limit);

 private:
  std::string m_text;
  plat::ui::Control* m_edit = nullptr;
};

}  // namespace hubrix::intercept
