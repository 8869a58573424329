#include "panel/MsgDlg.h"

#include <new>

#include <plat/resource.h>

#include "exports/InstrumentDescriptor.h"
#include "panel/ConnectDialog.h"
#include "panel/MessageBox.h"
#include "res/CoreResourceIds.h"

CMsgDlg::CMsgDlg(plat::ui::Window* parent)
    : plat::ui::Dialog(IDD_CONNECT, parent, &plat::ThisModule()),
      m_strMessage(LoadDriverText(IDS_CONNECTING)) {}

bool CMsgDlg::Create(plat::ui::Window* parent) {
  if (!plat::ui::Dialog::Create(parent)) return false;
  SetWindowText(m_strCaption);
  CenterWindow(parent);
  Invalidate(true);
  UpdateWindow();
  return true;
}

void CMsgDlg::Close() { DestroyWindow(); }

void CMsgDlg::DoDataExchange(plat::ui::DataExchange& dx) {
  plat::ui::DDX_Text(dx, IDC_CONNECT_MESSAGE, m_strMessage);
}

void CMsgDlg::OnCancel() {
  m_bCancelled = 1;
  plat::ui::Dialog::OnCancel();
}

void OpenConnectDialog(const char* caption) {
  auto* dlg = new (std::nothrow) CMsgDlg();
  if (dlg == nullptr) {
    MessageBoxText("Memory allocation for startup dialog box failed!", MB_OK);
    return;
  }
  dlg->m_strCaption = caption != nullptr ? caption : "";
  if (!dlg->Create()) {
    delete dlg;
    MessageBoxText("Startup dialog box failed to create!", MB_OK);
    return;
  }
  g_pConnectDlg = dlg;
}

int CloseConnectDialog() {
  CMsgDlg* dlg = g_pConnectDlg;
  if (dlg == nullptr) return 0;
  const int cancelled = dlg->Cancelled();
  dlg->Close();
  delete dlg;
  g_pConnectDlg = nullptr;
  return cancelled;
}

// ---- What the serial waits use ------------------------------------------------

bool ConnectDialogExists() { return g_pConnectDlg != nullptr; }

bool ServiceConnectDialog() {
  if (g_pConnectDlg == nullptr) return false;
  PumpOneMessage();
  return g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled() != 0;
}

void PumpOneMessage() { plat::ui::PumpOneMessage(); }
