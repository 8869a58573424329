// The dialogs in which a set-up tool picks a serial port to make virtual
// (template 207) or a virtual port to remove (template 11251).  After OK the
// caller reads the chosen port name.
#pragma once
#include <string>
#include <vector>

#include <plat/ui.h>

namespace hubrix::intercept {

class CVirtualPortDlg : public plat::ui::Dialog {
 public:
  CVirtualPortDlg(unsigned templateId, plat::ui::Window* parent = nullptr);

  bool OnInitDialog() override;
  void OnOK() override;

  std::string m_strPort = "COM9";

  // The highest port number the add dialog offers: MaxVirtualSerialPorts
  // under Software\Tavrell\Spectrophotometers, 9 when missing, not a number
  // or outside 1 to 255; the value in effect is written back when the key
  // exists.
  static int MaxVirtualPorts();
  // The virtual ports listed under HARDWARE\DEVICEMAP\SERIALCOMM, without
  // the names beginning COMA, COMB, COMC or COM99.
  static std::vector<std::string> VirtualPortList();

 private:
  void FillAddList();
  void FillDeleteList();
};

}  // namespace hubrix::intercept
