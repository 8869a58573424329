// What the serial waits need of the connect dialog (panel/MsgDlg.h), without
// the dialog classes.
#pragma once

// True while the connect dialog exists (g_pConnectDlg).
bool ConnectDialogExists();
// While the connect dialog exists: pumps one window message and answers
// whether the operator pressed its Cancel.  Without the dialog: false, and
// nothing is pumped.
bool ServiceConnectDialog();
// Takes one message from the thread's queue, when there is one, and
// dispatches it; a left-button double click is dropped.
void PumpOneMessage();
