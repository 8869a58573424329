/*
 * Runs the message window on top of the toolkit's dialog: creation applies the stored caption and
 * button settings, and later calls change the text or close the window.
 */
#include "MsgDlg.h"

#include "ManagerResourceIds.h"
#include "later/panel/CancelButtonForm.h"

namespace hubrix::intercept {

CMsgDlg::CMsgDlg(plat::ui::Window* parent)
    : plat::ui::Dialog(IDD_INTERCEPT_MESSAGE, parent, &plat::ThisModule()) {}

CMsgDlg::~CMsgDlg() {
  if (IsWindow()) DestroyWindow();
}

bool CMsgDlg::Create(plat::ui::Window* parent) {
  // The caption and the Cancel button can be set only once the window exists, so the base creation
  // comes first and its failure ends the method.
  if (!plat::ui::Dialog::Create(parent)) return false;
  SetWindowText(m_strCaption);
  panel::SetUpCancelButton(*this, m_bCancelHidden == 1, m_strButtonText);
  CenterWindow(GetOwner());
  UpdateWindow();
  Invalidate(true);
  return true;
}

void CMsgDlg::SetMessage(const std::string& text) {
  if (GetDlgItem(IDC_INTERCEPT_MESSAGE) != nullptr) SetDlgItemText(IDC_INTERCEPT_MESSAGE, text);
}

void CMsgDlg::Close() { DestroyWindow(); }

int CMsgDlg::FitControlToText(int id, const std::string& text) {
  return panel::FitControlToText(*this, id, text);
}

void CMsgDlg::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Text(dx, IDC_INTERCEPT_MESSAGE, m_strMessage);
}

void CMsgDlg::OnCancel() {
  // Recorded before the base class handles the cancel, so the flag is already set when that
  // handling runs.
  m_bCancelled = 1;
  plat::ui::Dialog::OnCancel();
}

}  // namespace hubrix::intercept
