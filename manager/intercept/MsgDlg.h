// The intercept's message window: the later drivers' progress window
// (template 10002 of the manager's resources) with the intercept's setters.
#pragma once
#include <string>

#include <plat/ui.h>

#include "later/panel/LaterMsgDlg.h"

namespace hubrix::intercept {

class CMsgDlg : public later::CMsgDlg {
 public:
  explicit CMsgDlg(plat::ui::Window* parent = nullptr) : later::CMsgDlg(parent) {
    m_strMessage = "message field";
  }
  ~CMsgDlg() override {
    if (IsWindow()) DestroyWindow();
  }

  void SetButtonText(const std::string& text) { m_strCancelText = text; }
  void SetCancelHidden(int hidden) { m_bHideCancel = hidden; }
  // 1 shows the Cancel button, anything else hides it.
  void ShowCancel(int show) { m_bHideCancel = show == 1 ? 0 : 1; }
};

}  // namespace hubrix::intercept
