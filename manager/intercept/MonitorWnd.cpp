/*
 * Keeps the relayed text in m_text and shows it in a read-only edit control. AppendText adds a
 * line, trims the front and then hands the control the whole string again. Because m_text is the
 * master copy, text that arrives before the control exists is kept, and OnSize can refill the
 * control from it.
 */
#include "MonitorWnd.h"

#include <plat/rc.h>

#include "ManagerResourceIds.h"

namespace hubrix::intercept {

plat::ui::Rect CMonitorWnd::EditRect(int cx, int cy) { return {10, 10, cx - 10, cy / 2 - 10}; }

void CMonitorWnd::KeepTail(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  const std::size_t from = text.size() - limit;  // the first byte that may stay
  std::size_t cut = from;
  // The text is longer than limit, so from is at least 1 and from - 1 is a valid index. With
  // "ab\ncd\n" and limit 4, from is 2, in the middle of a line, and the cut moves to 3, leaving
  // "cd\n".
  if (text[from - 1] != '\n') {
    const std::size_t newline = text.find('\n', from);
    if (newline != std::string::npos && newline + 1 < text.size()) cut = newline + 1;
  }
  text.erase(0, cut);
}

void CMonitorWnd::OnCreate() {
  const plat::ui::Rect c = GetClientRect();
  m_edit = CreateControl("Edit", IDC_MONITOR_EDIT, "",
                         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                             ES_MULTILINE | ES_AUTOVSCROLL,
                         EditRect(c.Width(), c.Height()));
}

void CMonitorWnd::OnSize(int cx, int cy) {
  if (m_edit == nullptr || !m_edit->IsWindow()) return;
  m_edit->MoveWindow(EditRect(cx, cy));
  m_edit->SetWindowText(m_text);
  m_edit->LineScroll(5000);
}

bool CMonitorWnd::OnCommand(int id, int code) {
  if (id == ID_FILE_SAVE_AS) return true;  // saving the traffic is not offered
  return plat::ui::FrameWindow::OnCommand(id, code);
}

void CMonitorWnd::AppendText(std::string_view text) {
  m_text.append(text);
  m_text.append("\r\n");
  KeepTail(m_text, kKeptBytes);
  if (m_edit == nullptr || !m_edit->IsWindow()) return;
  m_edit->SetWindowText(m_text);
  m_edit->LineScroll(m_edit->GetLineCount());
}

}  // namespace hubrix::intercept
