// The connect step's handling of the connect dialog (g_pConnectDlg) and what
// the serial waits use of it.
#include <new>

#include <plat/rc.h>

#include "exports/InstrumentDescriptor.h"
#include "panel/ConnectDialog.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"

// g_pConnectDlg is set only once the window exists, so the serial waits never meet a dialog that
// failed to create. After a failure it is left as it was.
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
  // Read before the dialog is closed and deleted. Without a dialog the answer is 0, so a repeated
  // close does no harm.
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
  // The pointer is tested again because the message just dispatched may have closed the dialog.
  return g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled() != 0;
}

void PumpOneMessage() { plat::ui::PumpOneMessage(); }
