#include "serial/CommPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <plat/clock.h>

#include "text/TextHelpers.h"

namespace ser = plat::serial;

namespace {

constexpr int kAttempts = 3;
constexpr plat::DWORD kAllQueues =
    ser::kPurgeTxAbort | ser::kPurgeRxAbort | ser::kPurgeTxClear | ser::kPurgeRxClear;
// Flag bits GetDefaultDcb clears: parity check, CTS and DSR output flow, DTR
// control, DSR sensitivity, continue on XOFF, XON/XOFF both ways, error
// character, RTS control.
constexpr plat::DWORD kDefaultDcbClear = 0x37FE;
// ... and sets: binary mode, NUL stripping, abort on error.
constexpr plat::DWORD kDefaultDcbSet = 0x4801;

// The common changes GetDefaultDcb makes to a port's state.
void MakeDefaultDcb(ser::DCB& d) {
  d.DCBlength = sizeof(ser::DCB);
  d.BaudRate = 9600;
  d.ByteSize = 8;
  d.Parity = ser::kNoParity;
  d.StopBits = ser::kOneStopBit;
  d.XonLim = 0;
  d.XoffLim = 8192;
  d.XonChar = d.XoffChar = d.ErrorChar = d.EofChar = d.EvtChar = 0;
  d.Flags = (d.Flags & ~kDefaultDcbClear) | kDefaultDcbSet;
}

}  // namespace

CCommPort::CCommPort() = default;

CCommPort::~CCommPort() { Close(); }

bool CCommPort::IsOpen() const { return m_port != nullptr && m_port->IsOpen(); }

bool CCommPort::SetPortName(const char* name) {
  std::lock_guard lock(m_lock);
  m_portName = name != nullptr ? name : "";
  return m_portName.empty() || !ser::ResolvePortName(m_portName).empty();
}

bool CCommPort::CloseIfHungUp() {
  if (m_port == nullptr || !m_port->IsOpen()) return false;
  plat::DWORD errors = 0;
  if (m_port->ClearError(&errors, nullptr) || ser::LastError() != EIO) return false;
  Close();
  return true;
}

int CCommPort::Open(const char* port, int /*baud*/) {
  std::lock_guard lock(m_lock);
  // A held line that hung up is opened again: the device may be back under
  // its name.
  CloseIfHungUp();
  if (IsOpen()) return 0;
  if (port == nullptr || *port == '\0') return 111;
  if (m_lineUnreported) {
    m_lineUnreported = false;  // the next Open configures the line
    return 111;
  }
  auto device = std::make_unique<ser::Port>();
  if (!device->Open(port)) {
    m_openError = ser::LastError();
    return 111;
  }
  if (m_lineOwed) {
    ser::DCB d{};
    if (!device->GetState(d)) return 111;
    MakeDefaultDcb(d);
    ApplyLine(d);
    m_dcb = d;
    m_lineOwed = false;
  }
  device->SetEventMask(ser::kEvRxChar);
  device->SetupQueues(kQueueSize, kQueueSize);
  device->SetTimeouts(m_timeouts);
  // A DCB that was never stored leaves the line as it opened; one the line
  // refuses means the instrument would be spoken to with other settings.
  if (m_dcb.DCBlength != 0 && !device->SetState(m_dcb)) return 111;
  device->Purge(ser::kPurgeRxClear | ser::kPurgeTxClear);
  m_port = std::move(device);
  return 0;
}

int CCommPort::Close() {
  std::lock_guard lock(m_lock);
  if (m_port == nullptr) return 0;
  if (m_port->IsOpen()) {
    m_port->SetEventMask(0);
    m_port->EscapeFunction(ser::kClrDtr);
    m_port->Purge(kAllQueues);
    m_port->Close();
  }
  m_port.reset();
  return 0;
}

int CCommPort::GetDefaultDcb(ser::DCB* dcb) {
  std::lock_guard lock(m_lock);
  if (dcb == nullptr || m_portName.empty()) return 1;
  std::unique_ptr<ser::Port> own;
  ser::Port* device = m_port.get();
  if (!IsOpen()) {
    own = std::make_unique<ser::Port>();
    if (!own->Open(m_portName)) {
      m_openError = ser::LastError();
      return 1;
    }
    device = own.get();
  }
  ser::DCB d{};
  // A control block made of zeros would put the line to settings nobody
  // chose.
  if (!device->GetState(d)) {
    m_openError = ser::LastError();
    return 1;
  }
  MakeDefaultDcb(d);
  *dcb = d;
  // A port opened for the call closes with `own`.
  return 0;
}

int CCommPort::SetDcb(const ser::DCB& dcb) {
  std::lock_guard lock(m_lock);
  m_dcb = dcb;
  m_lineOwed = m_lineUnreported = false;
  return 0;
}

void CCommPort::ApplyLine(ser::DCB& dcb) const {
  dcb.BaudRate = static_cast<plat::DWORD>(m_line.baud);
  dcb.ByteSize = static_cast<plat::BYTE>(m_line.byteSize);
  dcb.Parity = static_cast<plat::BYTE>(m_line.parity);
  dcb.StopBits = static_cast<plat::BYTE>(m_line.stopBits);
}

bool CCommPort::IsLineConfigurationOwed() {
  std::lock_guard lock(m_lock);
  return m_lineOwed;
}

int CCommPort::ConfigureLine(int baud, int byteSize, int parity, int stopBits) {
  std::lock_guard lock(m_lock);
  m_line = LineSettings{baud, byteSize, parity, stopBits};
  ser::DCB dcb{};
  if (GetDefaultDcb(&dcb) != 0) {
    m_lineOwed = m_lineUnreported = true;
    return 1;
  }
  ApplyLine(dcb);
  m_dcb = dcb;
  m_lineOwed = m_lineUnreported = false;
  return 0;
}

int CCommPort::PutText(const char* text, std::size_t* length) {
  *length = 0;
  if (!IsOpen()) return 2;
  plat::DWORD errors = 0;
  if (!m_port->ClearError(&errors, nullptr)) return 2;
  m_port->Purge(kAllQueues);
  *length = text != nullptr ? std::strlen(text) : 0;
  plat::DWORD written = 0;
  if (!m_port->Write(text, static_cast<plat::DWORD>(*length), &written) || written != *length) return 111;
  return 0;
}

int CCommPort::Write(const char* text) {
  std::lock_guard lock(m_lock);
  std::size_t length = 0;
  if (PutText(text, &length) != 0) return 2;
  plat::DWORD errors = 0;
  // Wait until the text has gone out, as long as the write itself may take.
  const std::uint64_t drainMs =
      std::uint64_t{m_timeouts.WriteTotalTimeoutMultiplier} * length + m_timeouts.WriteTotalTimeoutConstant;
  const auto limit = static_cast<plat::DWORD>(std::min<std::uint64_t>(drainMs + 1000, plat::kInfinite - 1));
  if (!m_port->WaitTransmitted(limit)) return 2;
  if (!m_port->ClearError(&errors, nullptr)) return 2;
  return 0;
}

int CCommPort::Read(std::string& reply) {
  std::lock_guard lock(m_lock);
  reply.clear();
  if (!IsOpen()) return 2;
  const bool anyRule = m_separatorCount != 0 || m_terminator[0] != '\0' || m_expectedLength != 0;
  const std::uint32_t timeout = m_timeoutMs > 0 ? static_cast<std::uint32_t>(m_timeoutMs) : 0;
  const std::uint32_t start = plat::TickCount();
  // A line delivers a reply byte by byte, and a reader woken for every byte
  // spends its time being woken: once the queue ran dry in the middle of a
  // reply, the read waits the line time of a few bytes before it looks
  // again.
  const std::uint32_t baud = m_dcb.BaudRate != 0 ? m_dcb.BaudRate : 9600;
  auto gapMs = [&] {
    // A reply of known length waits no longer than its missing bytes take.
    std::uint32_t bytes = m_coalescedBytes;
    if (m_expectedLength > 0 && reply.size() < static_cast<std::size_t>(m_expectedLength))
      bytes = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(m_expectedLength - reply.size()));
    return (bytes * 10 * 1000 + baud - 1) / baud;
  };
  bool midReply = false;  // the last read brought a byte
  for (;;) {
    const std::uint32_t elapsed = plat::TickCount() - start;
    const std::uint32_t left = elapsed < timeout ? timeout - elapsed : 0;
    if (anyRule) {
      // With a rule to wait for, a read takes what is queued, or blocks
      // until a byte comes or the time-out ends; without one, a pass takes
      // what the fixed time-outs bring.
      ser::Timeouts wait = m_timeouts;
      wait.ReadIntervalTimeout = ser::kMaxDword;
      wait.ReadTotalTimeoutMultiplier = midReply ? 0 : ser::kMaxDword;
      wait.ReadTotalTimeoutConstant = midReply ? 0 : std::max<std::uint32_t>(left, 1);
      m_port->SetTimeouts(wait);
    }
    char byte = 0;
    plat::DWORD got = 0;
    const bool ok = m_port->Read(&byte, 1, &got);
    if (anyRule) m_port->SetTimeouts(m_timeouts);
    if (got == 1) {
      // The buffer keeps its last byte for the terminating NUL; a reply
      // that fills it without completing ends the read (the next write
      // purges the rest).
      if (reply.size() + 1 >= kReplyCapacity) return 2;
      reply.push_back(byte);
    }
    if (IsReplyComplete(reply.data(), static_cast<int>(reply.size()))) return 0;
    // A full buffer can take no more: the reply never completes.
    if (reply.size() + 1 >= kReplyCapacity) return 2;
    if (!ok) return 2;  // hung up or closed
    if (plat::TickCount() - start > timeout) return 2;
    if (anyRule && midReply && got == 0) plat::Sleep(std::min(gapMs(), left));
    midReply = got == 1;
  }
}

int CCommPort::Transact(const std::string& command, std::string& reply) {
  std::lock_guard lock(m_lock);
  m_busy = 1;
  reply.clear();
  int result = 0;
  if (m_mode == 1) {
    if (Open(m_portName.c_str(), m_baudRate) != 0) {
      result = 2;
    } else {
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = command.empty() ? 0 : Write(command.c_str());
        if (result == 0) result = Read(reply);
        // A line that hung up takes no further attempt.
        if (result == 0 || CloseIfHungUp()) break;
      }
      if (!m_holdOpen) Close();
    }
  }
  m_busy = 0;
  return result;
}
