// Pickwell: the operator chooses the active instrument driver from those
// installed in the driver folder (DriverPath); the choice is stored as
// Active.  No command line, no settings of its own.
#include <plat/rc.h>

#include "PickwellDlg.h"

namespace {

// The application object: it runs the main dialog and the program ends.
class CPickwellApp {
 public:
  // Always false: there is no message loop after the dialog.
  bool InitInstance() {
    CPickwellDlg dlg;
    dlg.DoModal();
    return false;
  }
};

}  // namespace

int main() {
  CPickwellApp app;
  app.InitInstance();
  return 0;
}
