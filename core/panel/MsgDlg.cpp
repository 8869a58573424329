/*
 * Fills the connect dialog from its strings, shows it modeless and remembers a Cancel.
 */
#include "panel/MsgDlg.h"

#include <plat/resource.h>

#include "panel/MessageBox.h"
#include "res/CoreResourceIds.h"

CMsgDlg::CMsgDlg(plat::ui::Window* parent)
    : plat::ui::Dialog(IDD_CONNECT, parent, &plat::ThisModule()),
      m_strMessage(LoadDriverText(IDS_CONNECTING)) {}

bool CMsgDlg::Create(plat::ui::Window* parent) {
  if (!plat::ui::Dialog::Create(parent)) return false;
  SetWindowText(m_strCaption);
  CenterWindow(parent);
  // Create runs no message loop, so the window is painted here at once.
  Invalidate(true);
  UpdateWindow();
  return true;
}

void CMsgDlg::Close() { DestroyWindow(); }

void CMsgDlg::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Text(dx, IDC_CONNECT_MESSAGE, m_strMessage);
}

void CMsgDlg::OnCancel() {
  // The flag lives in the object and can still be read after the base call has ended the dialog.
  m_bCancelled = 1;
  plat::ui::Dialog::OnCancel();
}
