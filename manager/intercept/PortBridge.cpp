#include "PortBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <plat/clock.h>
#include <plat/registry.h>
#include <plat/serial.h>
#include <plat/ui.h>

#include "DiagnosticsLog.h"
#include "InstrumentSeries.h"
#include "MonitorThread.h"
#include "text/TextHelpers.h"

namespace ser = plat::serial;

namespace hubrix::intercept {
namespace {

constexpr char kSettingsKey[] = "Software\\Tavrell\\Spectrophotometers\\";
// Registry texts are read with a buffer of this size (one byte for the NUL).
constexpr std::uint32_t kRegistryTextSize = 128;
constexpr plat::DWORD kAllQueues =
    ser::kPurgeTxAbort | ser::kPurgeRxAbort | ser::kPurgeTxClear | ser::kPurgeRxClear;
constexpr char kCommunicationsFailure[] = "Communications failure!";
// How long a direct command may take to go out (scaled ms).
constexpr plat::DWORD kTransmitLimitMs = 30000;

// The module's bridge state: one bridge at a time.
CInstrumentSeries* g_owner = nullptr;
std::unique_ptr<ser::Port> g_physical;

void Show(const char* text) { plat::ui::MessageBox(text); }

}  // namespace

std::string ReadInterceptSetting(const char* name) {
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, kSettingsKey, plat::reg::kRead) != plat::reg::kOk) return {};
  char value[kRegistryTextSize];
  std::uint32_t type = 0, size = sizeof value;
  if (key.Query(name, &type, value, &size) != plat::reg::kOk || type != plat::reg::kSz) return {};
  std::string text(value, size);
  // Up to the first NUL; a text that fills the buffer without one is
  // refused.
  const std::size_t end = text.find('\0');
  if (end == std::string::npos && size >= sizeof value) return {};
  return end == std::string::npos ? text : text.substr(0, end);
}

CDiagnosticsLog& InterceptLog() {
  static CDiagnosticsLog log;
  return log;
}

CMonitorThread& InterceptMonitor() {
  static CMonitorThread monitor;
  return monitor;
}

CPortBridge::CPortBridge(CInstrumentSeries* owner)
    : m_virtualPort(ReadInterceptSetting("VirtualSerialPort")),
      m_physicalPort(ReadInterceptSetting("PhysicalSerialPort")) {
  if (ReadInterceptSetting("VSPMonitor") == "1") InterceptMonitor().Start();
  g_owner = owner;
}

CPortBridge::~CPortBridge() {
  Stop();
  g_owner = nullptr;
}

int CPortBridge::Start() { return 1; }

int CPortBridge::Stop() {
  ClosePhysical();
  return 0;
}

int CPortBridge::SetBaudRate(int baud) {
  m_baudRate = baud;
  return 0;
}

bool CPortBridge::SetTerminator(const char* terminator) {
  return SetBoundedText(m_terminator, terminator != nullptr ? terminator : "");
}

bool CPortBridge::SetSeparator(const char* separator) {
  return SetBoundedText(m_separator, separator != nullptr ? separator : "");
}

bool CPortBridge::IsPhysicalOpen() const { return g_physical != nullptr && g_physical->IsOpen(); }

int CPortBridge::OpenPhysicalPort(int) {
  CDiagnosticsLog& log = InterceptLog();
  log.WriteRaw("Physical Port: ");
  log.WriteRaw(m_physicalPort.c_str());
  log.Write("");
  ClosePhysical();
  auto port = std::make_unique<ser::Port>();
  if (m_physicalPort.empty() || !port->Open(m_physicalPort)) {
    char text[160];
    std::snprintf(text, sizeof text, "OpenFile() %s failure, code: %d\n", m_physicalPort.c_str(),
                  ser::LastError());
    Show(text);
    log.Write(text);
    return 1;
  }
  if (!port->SetTimeouts(ser::Timeouts{20, 50, 0, 0, 500})) return 1;
  g_physical = std::move(port);
  return 0;
}

int CPortBridge::ConfigurePhysicalPort() {
  if (!IsPhysicalOpen()) return 1;
  ser::DCB dcb{};
  char text[96];
  if (!g_physical->GetState(dcb)) {
    std::snprintf(text, sizeof text, "Error: %d, Unable to retrieve current DCB settings.", ser::LastError());
    Show(text);
    return 1;
  }
  dcb.Flags = 0;
  dcb.SetDtrControl(ser::kDtrControlEnable);
  dcb.XonLim = dcb.XoffLim = 0;
  dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = dcb.EvtChar = 0;
  dcb.BaudRate = static_cast<plat::DWORD>(m_baudRate);
  dcb.ByteSize = 8;
  dcb.Parity = ser::kNoParity;
  dcb.StopBits = ser::kOneStopBit;
  if (!g_physical->SetState(dcb)) {
    std::snprintf(text, sizeof text, "Error: %d, Unable to set DCB.", ser::LastError());
    Show(text);
    return 1;
  }
  return 0;
}

int CPortBridge::WritePhysical(const char* text) {
  if (!IsPhysicalOpen()) return 2;
  g_physical->Purge(kAllQueues);
  plat::DWORD errors = 0;
  if (!g_physical->ClearError(&errors, nullptr)) {
    Show(kCommunicationsFailure);
    return 2;
  }
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  plat::DWORD written = 0;
  if (!g_physical->Write(text, static_cast<plat::DWORD>(length), &written) || written != length ||
      !g_physical->WaitTransmitted(kTransmitLimitMs)) {
    Show(kCommunicationsFailure);
    return 2;
  }
  return 0;
}

int CPortBridge::ReadPhysical(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 2;
  buffer[0] = '\0';
  if (!IsPhysicalOpen()) return 2;
  const std::uint32_t start = plat::TickCount();
  const std::uint32_t timeout = m_timeoutMs > 0 ? static_cast<std::uint32_t>(m_timeoutMs) : 0;
  ser::Timeouts saved{};
  g_physical->GetTimeouts(saved);
  std::size_t length = 0;
  bool midReply = false;  // the last pass brought bytes
  int result = 1;
  for (;;) {
    const std::uint32_t elapsed = plat::TickCount() - start;
    const std::uint32_t left = elapsed < timeout ? timeout - elapsed : 0;
    // A line delivers a reply byte by byte: once part of it is in, wait the
    // line time of the bytes still missing (a few at most) before looking
    // again, rather than waking for every byte.
    if (midReply) plat::Sleep(std::min(LineTimeMs(length), left));
    plat::DWORD errors = 0;
    if (!g_physical->ClearError(&errors, nullptr)) {
      Show(kCommunicationsFailure);
      result = 2;
      break;
    }
    if (length + 1 >= size) {
      result = 2;  // the reply does not fit
      break;
    }
    // Takes what is queued, or blocks until a byte comes or the time is up.
    g_physical->SetTimeouts(ser::Timeouts{ser::kMaxDword, ser::kMaxDword, std::max<std::uint32_t>(left, 1), 0, 0});
    plat::DWORD got = 0;
    const bool ok = g_physical->Read(buffer + length, static_cast<plat::DWORD>(size - 1 - length), &got);
    length += got;
    buffer[length] = '\0';
    if (!ok) {
      Show(kCommunicationsFailure);
      result = 2;
      break;
    }
    if (IsReplyComplete(buffer, static_cast<int>(length))) {
      result = 0;
      break;
    }
    if (plat::TickCount() - start > timeout) break;
    midReply = got > 0;
  }
  g_physical->SetTimeouts(saved);
  return result;
}

std::uint32_t CPortBridge::LineTimeMs(std::size_t received) const {
  std::size_t bytes = kCoalescedBytes;
  if (m_expectedLength > 0 && received < static_cast<std::size_t>(m_expectedLength))
    bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(m_expectedLength) - received);
  const std::uint32_t baud = m_baudRate > 0 ? static_cast<std::uint32_t>(m_baudRate) : 9600;
  return static_cast<std::uint32_t>((bytes * 10 * 1000 + baud - 1) / baud);
}

int CPortBridge::ClosePhysical() {
  if (g_physical != nullptr) {
    g_physical->Close();
    g_physical.reset();
  }
  return 0;
}

bool CPortBridge::IsReplyComplete(const char* reply, int length) const {
  const std::size_t n = reply != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t terminatorLength = std::strlen(m_terminator);
  if (terminatorLength > 0)
    return n >= terminatorLength && std::memcmp(reply + n - terminatorLength, m_terminator, terminatorLength) == 0;
  if (m_expectedLength != 0) return length == m_expectedLength;
  if (m_separatorCount != 0) {
    // Fields between separator characters; runs of separators count as one.
    int fields = 0;
    bool inField = false;
    for (std::size_t i = 0; i < n; ++i) {
      const bool separator = reply[i] != '\0' && std::strchr(m_separator, reply[i]) != nullptr;
      if (!separator && !inField) ++fields;
      inField = !separator;
    }
    return fields == m_separatorCount;
  }
  return false;
}

}  // namespace hubrix::intercept
