// The Cancel button of the small progress windows (the later drivers'
// connect window and the manager's intercept message window): hidden and
// disabled, or shown and, given a text, resized to it and centred.  Header
// only, so that the manager, which links no driver library, uses the same
// code.
#pragma once
#include <string>
#include <string_view>

#include <plat/rc.h>
#include <plat/ui.h>

namespace hubrix::panel {

// Resizes control `id` by the difference between the widths of its current
// text and `text` in its own font, keeps its top and bottom and centres it
// horizontally in the dialog.  1 when the control is missing, else 0.  The
// control's text is not changed.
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

// The Cancel button as a progress window sets it up when it is created.
inline void SetUpCancelButton(plat::ui::Dialog& dialog, bool hidden, const std::string& text) {
  plat::ui::Control* button = dialog.GetDlgItem(IDCANCEL);
  if (button == nullptr) return;
  if (hidden) {
    button->EnableWindow(false);
    button->ShowWindow(false);
    return;
  }
  button->EnableWindow(true);
  button->ShowWindow(true);
  if (!text.empty()) {
    FitControlToText(dialog, IDCANCEL, text);
    button->SetWindowText(text);
  }
}

}  // namespace hubrix::panel
