#include "DirectPortBridge.h"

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

void Show(const char* text) { plat::ui::MessageBox(text); }

// The whole text, however long the port name in it.
template <typename... Args>
void ShowFormatted(const char* format, Args... args) {
  Show(plat::DecimalText(format, args...).c_str());
}

}  // namespace

CDirectPortBridge::CDirectPortBridge(std::string virtualPort, std::string physicalPort)
    : m_virtualPort(std::move(virtualPort)), m_physicalPort(std::move(physicalPort)) {}

CDirectPortBridge::~CDirectPortBridge() { Stop(); }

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

int CDirectPortBridge::OpenPhysicalPort() {
  auto port = std::make_unique<ser::Port>();
  if (m_physicalPort.empty() || !port->Open(m_physicalPort)) {
    ShowFormatted("OpenFile() %s failure, code: %d\n", m_physicalPort.c_str(), ser::LastError());
    return 1;
  }
  port->SetupQueues(kQueueSize, kQueueSize);
  if (!port->SetTimeouts(kPhysicalTimeouts)) {
    ShowFormatted("SetCommTimeouts() failure, code: %d\n", ser::LastError());
    return 1;
  }
  ser::DCB dcb{};
  if (!port->GetState(dcb)) {
    ShowFormatted("Error: %d, Unable to retrieve current DCB settings.", ser::LastError());
    return 1;
  }
  dcb.Flags = ser::kDcbBinary | ser::kDcbAbortOnError;
  dcb.SetDtrControl(ser::kDtrControlEnable);
  dcb.SetRtsControl(ser::kRtsControlEnable);
  dcb.XoffLim = static_cast<plat::WORD>(kQueueSize);
  dcb.BaudRate = static_cast<plat::DWORD>(m_baudRate);
  dcb.ByteSize = static_cast<plat::BYTE>(m_byteSize);
  dcb.Parity = ser::kNoParity;
  dcb.StopBits = ser::kOneStopBit;
  if (!port->SetState(dcb)) {
    ShowFormatted("Error: %d, Unable to set DCB.", ser::LastError());
    return 1;
  }
  m_physical = std::move(port);
  return 0;
}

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
    m_run = true;
    try {
      m_toPhysical = std::thread([this] { VirtualToPhysical(); });
      m_toVirtual = std::thread([this] { PhysicalToVirtual(); });
    } catch (const std::system_error&) {
      Show("\nError: CreateThread.\n");
      result = 1;
    }
  }
  if (result != 0) Stop();
  return result;
}

int CDirectPortBridge::Stop() {
  m_run = false;
  m_virtual.Close();
  if (m_physical != nullptr) m_physical->Close();
  if (m_toPhysical.joinable()) m_toPhysical.join();
  if (m_toVirtual.joinable()) m_toVirtual.join();
  m_physical.reset();
  return 0;
}

bool CDirectPortBridge::IsRunning() const {
  return m_run.load() && m_toPhysical.joinable() && m_toVirtual.joinable();
}

void CDirectPortBridge::Say(const char* text) { Show(text); }

void CDirectPortBridge::VirtualToPhysical() {
  std::vector<unsigned char> chunk(kChunkSize);
  while (m_run.load()) {
    unsigned long count = 0;
    const int result = m_virtual.Read(chunk.data(), kChunkSize, &count);
    if (!m_run.load()) return;
    if (result != 0) {
      ShowFormatted("\nError: hVirtual.Read (), code %d\n", result);
      break;
    }
    if (count == 0) continue;
    plat::DWORD sent = 0;
    if (!m_physical->Write(chunk.data(), static_cast<plat::DWORD>(count), &sent)) {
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
  while (m_run.load()) {
    plat::DWORD got = 0;
    const bool ok = m_physical->Read(chunk.data(), kChunkSize, &got);
    if (!m_run.load()) return;
    if (!ok) {
      ShowFormatted("\nError: ReadFile - Com Port, code %d.\n", ser::LastError());
      break;
    }
    if (got == 0) continue;
    unsigned long written = 0;
    const int result = m_virtual.Write(chunk.data(), static_cast<int>(got), &written);
    if (result != 0) {
      if (!m_run.load()) return;
      ShowFormatted("\nError: hVspB.Write (), code %d\n", result);
      break;
    }
  }
  if (m_run.load()) Say("Note: ThreadPhysicalToVirtual says goodbye\n");
}

}  // namespace hubrix::intercept
