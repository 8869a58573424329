/*
 * Lets the user choose a serial port name, either to be made virtual or to be deleted. The
 * template id decides which: OnInitDialog fills the matching list and OnOK reads from the same
 * one. The add list offers numbered ports that are not virtual yet, the delete list those
 * VirtualPortList finds in the registry. The choice is left in m_strPort, and the dialog then ends
 * with IDOK.
 */
#include "VirtualPortDlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/serial.h>
#include <plat/vserial.h>

#include "ManagerResourceIds.h"
#include "InterceptSettings.h"

namespace hubrix::intercept {
namespace {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr int kDefaultMaxPorts = 9;

// A registry text read into a buffer of `size` bytes: a text that fills it
// counts as missing.
bool QueryBoundedText(const plat::reg::Key& key, const char* name, std::size_t size, std::string& out) {
  std::vector<char> buffer(size, '\0');
  std::uint32_t type = 0;
  auto bytes = static_cast<std::uint32_t>(size);
  if (key.Query(name, &type, buffer.data(), &bytes) != plat::reg::kOk) return false;
  if (type != plat::reg::kSz && type != plat::reg::kExpandSz) return false;
  out.assign(buffer.data(), strnlen(buffer.data(), bytes));
  // With a size of 81 the longest text accepted has 79 characters; one of 80 is refused although
  // it fits with its terminator. The output is filled in either case, so only the result tells
  // whether to use it.
  return out.size() < size - 1;
}

bool PortOpensForReading(const std::string& name) {
  const std::string path = plat::serial::ResolvePortName(name);
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
  // becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

CVirtualPortDlg::CVirtualPortDlg(unsigned templateId, plat::ui::Window* parent)
    : plat::ui::Dialog(templateId, parent, &plat::ThisModule()) {}

int CVirtualPortDlg::MaxVirtualPorts() {
  return ReadInterceptNumberInRange("MaxVirtualSerialPorts", 1, 255, kDefaultMaxPorts);
}

std::vector<std::string> CVirtualPortDlg::VirtualPortList() {
  std::vector<std::string> ports;
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, kSerialCommKey) != plat::reg::kOk) return ports;
  plat::VspApi library;
  std::string valueName;
  for (std::uint32_t i = 0; key.EnumValue(i, valueName) == plat::reg::kOk; ++i) {
    std::string port;
    if (!QueryBoundedText(key, valueName.c_str(), 81, port) || port.empty()) continue;
    int isVirtual = 0;
    // A port whose state cannot be queried is left out here, whereas FillAddList still offers it.
    if (library.IsVirtualPort(port.c_str(), &isVirtual) != plat::kVspOk || isVirtual != 1) continue;
    // These are prefix tests: COM99 and COM990 are both dropped, while COM9 stays.
    if (port.rfind("COMA", 0) == 0 || port.rfind("COMB", 0) == 0 || port.rfind("COMC", 0) == 0 ||
        port.rfind("COM99", 0) == 0)
      continue;
    ports.push_back(port);
  }
  return ports;
}

bool CVirtualPortDlg::OnInitDialog() {
  plat::ui::Dialog::OnInitDialog();
  if (TemplateId() == IDD_DELETE_VIRTUAL_PORT) FillDeleteList();
  else FillAddList();
  return true;
}

void CVirtualPortDlg::FillAddList() {
  plat::ui::Control* list = GetDlgItem(IDC_ADD_PORT_LIST);
  if (list == nullptr) return;
  const int bound = MaxVirtualPorts();
  list->ResetContent();
  plat::VspApi library;
  for (int n = 1; n <= bound; ++n) {
    const std::string name = "COM" + std::to_string(n);
    int isVirtual = 0;
    if (library.IsVirtualPort(name.c_str(), &isVirtual) == plat::kVspOk && isVirtual == 1) continue;
    list->AddString(name);
  }
  // The preselection starts at COM4 and takes the first free port up to bound - 1. With a bound of
  // 9 it tries COM4 to COM8; with a bound of 3 it tries only COM4, finds nothing and falls back to
  // the first entry.
  const int last = bound - 1 > 4 ? bound - 1 : 4;
  for (int n = 4; n <= last; ++n) {
    const int index = list->FindStringExact(-1, "COM" + std::to_string(n));
    if (index >= 0) {
      list->SetCurSel(index);
      return;
    }
  }
  list->SetCurSel(0);
}

void CVirtualPortDlg::FillDeleteList() {
  plat::ui::Control* list = GetDlgItem(IDC_DELETE_PORT_LIST);
  if (list == nullptr) return;
  list->ResetContent();
  for (const std::string& port : VirtualPortList()) list->AddString(port);
  if (list->GetCount() == 0) {
    plat::ui::MessageBox("There are no virtual serial ports to delete.", MB_OK);
    // Ends with 0 instead of IDOK, so the caller can tell that no port was chosen.
    EndDialog(0);
    return;
  }
  list->SetCurSel(0);
}

void CVirtualPortDlg::OnOK() {
  const bool adding = TemplateId() != IDD_DELETE_VIRTUAL_PORT;
  plat::ui::Control* list = GetDlgItem(adding ? IDC_ADD_PORT_LIST : IDC_DELETE_PORT_LIST);
  // Without a selection the dialog simply stays open.
  if (list == nullptr || list->GetCurSel() < 0) return;
  // Stored before the question below, so after a No it holds the refused name until the next OK.
  // The name counts as chosen only once the dialog has ended with IDOK.
  m_strPort = list->GetItemText(list->GetCurSel());
  // The list already leaves out ports known to be virtual, so one that opens is taken for a
  // physical port and needs the user's consent.
  if (adding && PortOpensForReading(m_strPort)) {
    const int answer = plat::ui::MessageBox(
        "You have selected to define a physical serial port as a virtual serial port which may cause "
        "communication issues.  Do you want to proceed with redefining this port?",
        MB_YESNO);
    if (answer != IDYES) {
      plat::ui::MessageBox("Please select a different port.", MB_OK);
      return;
    }
  }
  EndDialog(IDOK);
}

}  // namespace hubrix::intercept
