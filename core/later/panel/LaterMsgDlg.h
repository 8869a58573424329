// The later drivers' connect and progress window: the connect dialog with
// its own caption, a Cancel button that can be hidden or given another text
// (widened to fit, kept centred) and the aborted flag that Cancel sets.  The
// manager's intercept message window is the same window.  Header only: the
// manager uses it without linking a driver framework.
#pragma once
#include <string>
#include <string_view>

#include <plat/rc.h>
#include <plat/ui.h>

#include "panel/MsgDlg.h"

namespace hubrix::later {

// Resizes control `id` of `dialog` by the difference between the widths of
// its current text and `text` in its own font, keeps its top and bottom and
// centres it horizontally in the dialog.  1 when the control is missing,
// else 0.  The control keeps its text.
inline int FitControlToText(plat::ui::Dialog& dialog, int id, std::string_view text) {
  plat::ui::Control* control = dialog.GetDlgItem(id);
  if (control == nullptr) return 1;
  const int oldWidth = plat::ui::TextExtent(*control, control->GetWindowText()).cx;
  const int newWidth = plat::ui::TextExtent(*control, text).cx;
  const plat::ui::Rect r = control->GetWindowRect();
  int width = r.Width() + newWidth - oldWidth;
  if (width < 0) width = 0;
  const int middle = dialog.GetWindowRect().Width() / 2;
  control->MoveWindow({middle - width / 2, r.top, middle + width / 2, r.bottom});
  return 0;
}

class CMsgDlg : public ::CMsgDlg {
 public:
  explicit CMsgDlg(plat::ui::Window* parent = nullptr) : ::CMsgDlg(parent) {}

  // The connect dialog's creation (caption, centred), then the Cancel
  // button: hidden and disabled, or shown and enabled and, with a text set,
  // widened to it and given it.
  bool Create(plat::ui::Window* parent = nullptr) override {
    if (!::CMsgDlg::Create(parent != nullptr ? parent : GetOwner())) return false;
    plat::ui::Control* button = GetDlgItem(IDCANCEL);
    if (button == nullptr) return true;
    if (m_bHideCancel == 1) {
      button->EnableWindow(false);
      button->ShowWindow(false);
    } else {
      button->EnableWindow(true);
      button->ShowWindow(true);
      if (!m_strCancelText.empty()) {
        FitControlToText(IDCANCEL, m_strCancelText);
        button->SetWindowText(m_strCancelText);
      }
    }
    return true;
  }
  int FitControlToText(int id, const std::string& text) { return later::FitControlToText(*this, id, text); }
  // The text of the message control, when the window has one.
  void SetMessage(const std::string& text) {
    if (plat::ui::Control* message = GetDlgItem(kMessageId)) message->SetWindowText(text);
  }
  int Aborted() const { return m_bCancelled; }

  static constexpr int kMessageId = 10001;
  std::string m_strCancelText;
  int m_bHideCancel = 0;
};

}  // namespace hubrix::later
