/*
 * Relays bytes in both directions between a virtual serial port, which an application uses, and a
 * physical one, with one thread for each direction. Start opens the virtual port, then the
 * physical one, and launches the threads; if a later step fails, it calls Stop to undo the earlier
 * ones. The threads share the run flag, the virtual port and the line object that holds the
 * physical port. When the physical line fails, either thread may have it reopened, whereas an
 * error on the virtual port ends the thread that met it.
 */
#include "DirectPortBridge.h"

#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include <plat/number.h>
#include <plat/serial.h>
#include <plat/ui.h>

namespace ser = plat::serial;

namespace hubrix::intercept {
namespace {

constexpr plat::VSP_TIMEOUTS kVirtualTimeouts{50, 0, 100, 0, 0};
constexpr ser::Timeouts kPhysicalTimeouts{20, 50, 0, 0, 500};
constexpr plat::DWORD kQueueSize = 4096;
constexpr int kHighestPort = 256;
// How long the relay waits between tries to open a line that hung up
// (scaled ms).
constexpr std::uint32_t kReopenPauseMs = 250;

void Show(const char* text) { plat::ui::MessageBox(text); }

// The whole text, however long the port name in it.
template <typename... Args>
void ShowFormatted(const char* format, Args... args) {
  Show(plat::DecimalText(format, args...).c_str());
}

}  // namespace

CDirectPortBridge::CDirectPortBridge(std::string virtualPort, std::string physicalPort)
    : m_virtualPort(std::move(virtualPort)), m_physicalPort(std::move(physicalPort)) {}

// The threads use this object's members and a std::thread destroyed while joinable ends the
// process, so both are joined first.
CDirectPortBridge::~CDirectPortBridge() { Stop(); }

// Gives the first of COM1 to COM256 that the virtual port interface can open, or an empty text.
// The port is closed again at once, so the name is found but not reserved.
std::string CDirectPortBridge::FindVirtualPort() {
  plat::VspApi vsp;
  for (int n = 1; n <= kHighestPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    if (vsp.Open(name.c_str()) == 0) {
      vsp.Close();
      return name;
    }
  }
  return {};
}

// Readies a physical port that was just opened: 0, or the step that failed
// (1 time-outs, 2 reading the line's state, 3 setting it).
int CDirectPortBridge::SetUpPhysical(ser::Port& port, int baudRate, int byteSize) {
  port.SetupQueues(kQueueSize, kQueueSize);
  if (!port.SetTimeouts(kPhysicalTimeouts)) return 1;
  ser::DCB dcb{};
  // The current state is read first, so fields not assigned below keep the port's own values.
  if (!port.GetState(dcb)) return 2;
  // The whole word is replaced, which drops flags set earlier; the DTR and RTS modes follow so
  // that this assignment cannot wipe them out.
  dcb.Flags = ser::kDcbBinary | ser::kDcbAbortOnError;
  dcb.SetDtrControl(ser::kDtrControlEnable);
  dcb.SetRtsControl(ser::kRtsControlEnable);
  dcb.XoffLim = static_cast<plat::WORD>(kQueueSize);
  dcb.BaudRate = static_cast<plat::DWORD>(baudRate);
  dcb.ByteSize = static_cast<plat::BYTE>(byteSize);
  dcb.Parity = ser::kNoParity;
  dcb.StopBits = ser::kOneStopBit;
  return port.SetState(dcb) ? 0 : 3;
}

int CDirectPortBridge::OpenPhysicalPort() {
  // Until the setup succeeds the port belongs to this local pointer, so each early return destroys
  // it and m_line never receives a half-configured port.
  auto port = std::make_unique<ser::Port>();
  if (m_physicalPort.empty() || !port->Open(m_physicalPort)) {
    ShowFormatted("OpenFile() %s failure, code: %d\n", m_physicalPort.c_str(), ser::LastError());
    return 1;
  }
  switch (SetUpPhysical(*port, m_baudRate, m_byteSize)) {
    case 0:
      break;
    case 1:
      ShowFormatted("SetCommTimeouts() failure, code: %d\n", ser::LastError());
      return 1;
    case 2:
      ShowFormatted("Error: %d, Unable to retrieve current DCB settings.", ser::LastError());
      return 1;
    default:
      ShowFormatted("Error: %d, Unable to set DCB.", ser::LastError());
      return 1;
  }
  // Ownership passes to m_line here. The reopening routine below captures the rate and byte size
  // by value, so it repeats these settings even if the members change later.
  m_line.Use(std::move(port), m_physicalPort);
  // A line that hangs up while relaying is opened again as it was.
  m_line.Allow([baud = m_baudRate, size = m_byteSize](ser::Port& p) { return SetUpPhysical(p, baud, size) == 0; });
  return 0;
}

// Stopping first makes a restart possible: assigning to a std::thread that is still joinable would
// end the process. The result is 0, the virtual port's own error code, or 1 for a failure of the
// physical port or of a thread.
int CDirectPortBridge::Start() {
  Stop();
  int result = m_virtual.Open(m_virtualPort.c_str());
  if (result != 0) {
    ShowFormatted("\nError: Open () failed on Virtual Serial Port:'%s' with code: %d\n", m_virtualPort.c_str(),
                  result);
    return result;
  }
  result = m_virtual.SetTimeouts(&kVirtualTimeouts);
  if (result != 0) {
    ShowFormatted("\nError: Virtual SetTimeouts() failed on Port:'%s' with code: %d\n", m_virtualPort.c_str(),
                  result);
  }
  if (result == 0) result = OpenPhysicalPort();
  if (result == 0) {
    // Set before the threads exist, since each loop tests it on entry and would otherwise end at
    // once.
    m_run = true;
    try {
      m_toPhysical = std::thread([this] { VirtualToPhysical(); });
      m_toVirtual = std::thread([this] { PhysicalToVirtual(); });
    } catch (const std::system_error&) {
      Show("\nError: CreateThread.\n");
      // The first thread may already be running when the second cannot be created; this result
      // leads to the Stop below, which joins it.
      result = 1;
    }
  }
  if (result != 0) Stop();
  return result;
}

// The order matters: the flag falls first, so a thread whose port call then fails takes it for a
// stop and shows no message. The ports are closed before the joins, and the line is released when
// neither thread can use it. It may be called repeatedly, but not from a relay thread, which
// cannot join itself.
int CDirectPortBridge::Stop() {
  m_run = false;
  m_virtual.Close();
  m_line.Shut();
  if (m_toPhysical.joinable()) m_toPhysical.join();
  if (m_toVirtual.joinable()) m_toVirtual.join();
  m_line.Release();
  return 0;
}

bool CDirectPortBridge::IsRunning() const {
  // joinable() stays true after a thread's function has returned, so a relay that ended on an
  // error still counts as running until Stop joins it.
  return m_run.load() && m_toPhysical.joinable() && m_toVirtual.joinable();
}

void CDirectPortBridge::Say(const char* text) { Show(text); }

void CDirectPortBridge::VirtualToPhysical() {
  std::vector<unsigned char> chunk(kChunkSize);
  while (m_run.load()) {
    unsigned long count = 0;
    const int result = m_virtual.Read(chunk.data(), kChunkSize, &count);
    // Tested again after the wait, because Stop closing the port can make the read fail.
    if (!m_run.load()) return;
    if (result != 0) {
      ShowFormatted("\nError: hVirtual.Read (), code %d\n", result);
      break;
    }
    // Nothing arrived during this read; that is no error, and the loop goes round to test the flag
    // again.
    if (count == 0) continue;
    plat::DWORD sent = 0;
    // This shared pointer keeps the port alive through the write even if the other thread has the
    // line reopened meanwhile.
    const std::shared_ptr<ser::Port> port = m_line.Port();
    bool ok = port != nullptr && port->Write(chunk.data(), static_cast<plat::DWORD>(count), &sent);
    if (!ok && m_run.load()) {
      // The line hung up: when it is back under its name, the chunk goes to it.
      if (const std::shared_ptr<ser::Port> again = m_line.Reopen(port))
        ok = again->Write(chunk.data(), static_cast<plat::DWORD>(count), &sent);
    }
    if (!ok) {
      if (!m_run.load()) return;
      ShowFormatted("\nError: WriteFile - Com Port, code %d.\n", ser::LastError());
      break;
    }
  }
  // A thread asked to stop ends quietly; one that failed says so.
  if (m_run.load()) Say("Note: ThreadVirtualToPhysical says goodbye\n");
}

void CDirectPortBridge::PhysicalToVirtual() {
  std::vector<unsigned char> chunk(kChunkSize);
  std::shared_ptr<ser::Port> port = m_line.Port();
  while (m_run.load() && port != nullptr) {
    plat::DWORD got = 0;
    const bool ok = port->Read(chunk.data(), kChunkSize, &got);
    if (!m_run.load()) return;
    if (!ok) {
      // The line hung up: relayed again once it is back under its name
      // (opened here, or by a write from the application).
      const std::shared_ptr<ser::Port> failed = port;
      // Cleared so that a stop before the first try leaves it null and the thread returns, instead
      // of reading from the failed port again.
      port = nullptr;
      while (m_run.load() && (port = m_line.Reopen(failed)) == nullptr) m_line.WaitForChange(kReopenPauseMs);
      if (port == nullptr) return;  // stopped meanwhile
      continue;
    }
    if (got == 0) continue;
    unsigned long written = 0;
    const int result = m_virtual.Write(chunk.data(), static_cast<int>(got), &written);
    if (result != 0) {
      // A failure caused by Stop closing the virtual port ends the thread without a message.
      if (!m_run.load()) return;
      ShowFormatted("\nError: hVspB.Write (), code %d\n", result);
      break;
    }
  }
  if (m_run.load()) Say("Note: ThreadPhysicalToVirtual says goodbye\n");
}

}  // namespace hubrix::intercept
