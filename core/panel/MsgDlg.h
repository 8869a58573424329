// The connect dialog: a small modeless window with a Cancel button, shown
// while a driver tries to reach its instrument (when stComm.nSpare4 is 1).
// The serial waits pump its messages and stop when Cancel was pressed.
#pragma once
#include <string>

#include <plat/ui.h>

class CMsgDlg : public plat::ui::Dialog {
 public:
  explicit CMsgDlg(plat::ui::Window* parent = nullptr);

  // Creates the dialog modeless with the caption text, centred over the
  // parent (or the screen).  True when created.
  virtual bool Create(plat::ui::Window* parent = nullptr) override;
  // Destroys the window.
  void Close();

  void DoDataExchange(plat::ui::DataExchange& dx) override;
  // Cancel button or Escape: marks the dialog cancelled and ends it.
  void OnCancel() override;

  int Cancelled() const { return m_bCancelled; }

  std::string m_strMessage;                  // control 10001
  std::string m_strCaption = "caption field";
  int m_bCancelled = 0;
};

// The connect step's handling of the dialog, shared by every driver:
// creates it with `caption`, registers it as g_pConnectDlg and shows it.
// When it cannot be created, "Startup dialog box failed to create!" is shown
// and the connection goes on without it.
void OpenConnectDialog(const char* caption);
// Closes and deletes the dialog and clears g_pConnectDlg; 1 when its Cancel
// was pressed, else 0 (also when there was no dialog).
int CloseConnectDialog();
