#include "PortBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/serial.h>
#include <plat/ui.h>

#include "DiagnosticsLog.h"
#include "InstrumentSeries.h"
#include "MonitorThread.h"
#include "text/TextHelpers.h"

namespace ser = plat::serial;

namespace hubrix::intercept {
namespace {

constexpr plat::DWORD kAllQueues =
    ser::kPurgeTxAbort | ser::kPurgeRxAbort | ser::kPurgeTxClear | ser::kPurgeRxClear;
constexpr char kCommunicationsFailure[] = "Communications failure!";
// How long a direct command may take to go out (scaled ms).
constexpr plat::DWORD kTransmitLimitMs = 30000;

// How often the virtual port is probed as a device before the library
// opens it.
constexpr int kProbeTries = 3;

void Show(const char* text) { plat::ui::MessageBox(text); }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The fields of a reply between separator characters (runs of them count as
// one), and whether the last field has ended: a separator or a line feed
// stands after it (a carriage return may have its line feed still coming).
struct Fields {
  int count = 0;
  bool lastEnded = false;
};
Fields CountFields(const char* reply, std::size_t length, const char* separators) {
  Fields fields;
  bool inField = false;
  for (std::size_t i = 0; i < length; ++i) {
    const bool separator = reply[i] != '\0' && std::strchr(separators, reply[i]) != nullptr;
    if (!separator && !inField) ++fields.count;
    inField = !separator;
  }
  fields.lastEnded = length > 0 && (!inField || reply[length - 1] == '\n');
  return fields;
}

// A chunk of nothing but line ends: the end of a command sent in pieces,
// which says nothing on its own about what the command is.
bool OnlyLineEnds(const char* chunk, std::size_t length) {
  return length > 0 && std::all_of(chunk, chunk + length, IsLineEnd);
}

// The sent-bytes log text: CR and LF named, every other byte as itself.
std::string SentText(const char* chunk, std::size_t length) {
  std::string text;
  text.reserve(length + 16);
  for (std::size_t i = 0; i < length; ++i) {
    if (chunk[i] == '\r')
      text += "<cr>";
    else if (chunk[i] == '\n')
      text += "<lf>";
    else
      text += chunk[i];
  }
  return text;
}

// The received-bytes log text: printable non-blank characters as
// themselves, CR, LF and zero named, any other byte (a blank too) as its
// decimal value.
std::string ReceivedText(const char* chunk, std::size_t length) {
  std::string text;
  text.reserve(length * 2 + 16);
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(chunk[i]);
    if (byte == '\r')
      text += "<cr>";
    else if (byte == '\n')
      text += "<lf>";
    else if (byte == 0)
      text += "<null>";
    else if (byte > ' ' && byte < 0x7f)
      text += static_cast<char>(byte);
    else
      text += std::to_string(byte);
  }
  return text;
}

// The relay's raw line: no flow control or special characters, DTR on,
// 8N1 at `baud`.  False when the line's state cannot be read (*readFailed)
// or set.
bool SetRelayLine(ser::Port& port, int baud, bool* readFailed) {
  ser::DCB dcb{};
  *readFailed = !port.GetState(dcb);
  if (*readFailed) return false;
  dcb.Flags = 0;
  dcb.SetDtrControl(ser::kDtrControlEnable);
  dcb.XonLim = dcb.XoffLim = 0;
  dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = dcb.EvtChar = 0;
  dcb.BaudRate = static_cast<plat::DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = ser::kNoParity;
  dcb.StopBits = ser::kOneStopBit;
  return port.SetState(dcb);
}

// How long the relay waits between tries to open a line that hung up
// (scaled ms): the instrument's line comes back within seconds, and a
// write from the application tries at once.
constexpr std::uint32_t kReopenPauseMs = 250;

// Adds a line of relayed bytes to the monitor window when it runs.
void Monitor(const char* prefix, const char* data, std::size_t length) {
  CMonitorThread& monitor = InterceptMonitor();
  if (monitor.Thread() == nullptr) return;
  std::string line(prefix);
  line.append(data, length);
  line += "\r\n";
  monitor.AddText(0, 0, line.c_str());
}

}  // namespace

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
  if (ReadInterceptNumber("VSPMonitor") == 1) InterceptMonitor().Start();
  m_owner = owner;
}

CPortBridge::~CPortBridge() {
  Stop();
  m_owner = nullptr;
}

int CPortBridge::Start() {
  Stop();  // a bridge relays once at a time
  int result = OpenVirtualPort();
  if (result == 0) result = OpenPhysicalPort(1);
  if (result == 0) result = ConfigurePhysicalPort();
  if (result == 0 && m_owner == nullptr) result = 1;
  if (result == 0) {
    // A line that hangs up while relaying is opened again as it was.
    const ser::Timeouts relaying{kReadIntervalMs, kReadTotalMultiplier, 0, 0, kWriteTotalMs};
    m_line.Allow([relaying, baud = m_baudRate](ser::Port& port) {
      bool readFailed = false;
      return port.SetTimeouts(relaying) && SetRelayLine(port, baud, &readFailed);
    });
    m_run = true;
    try {
      m_toApplication = std::thread([this] { InstrumentToApplication(); });
    } catch (const std::system_error& e) {
      char text[96];
      std::snprintf(text, sizeof text, "\nError: CreateThread (instrument to application), code: %d\n",
                    e.code().value());
      Show(text);
      result = 1;
    }
    if (result == 0) {
      try {
        m_toInstrument = std::thread([this] { ApplicationToInstrument(); });
      } catch (const std::system_error&) {
        Show("\nError: CreateThread.\n");
        result = 1;
      }
    }
  }
  if (result == 0) {
    m_virtual->DllVersion(&m_libraryVersion);
    m_virtual->DriverVersion(&m_driverVersion);
    return 0;
  }
  Stop();
  return result;
}

int CPortBridge::Stop() {
  m_run = false;
  // A thread blocked in a read or write ends when its port is closed; then
  // it sees the run flag.
  const int closed = m_virtual != nullptr ? m_virtual->Close() : plat::kVspErrNotOpen;
  m_line.Shut();
  if (m_toInstrument.joinable()) m_toInstrument.join();
  if (m_toApplication.joinable()) m_toApplication.join();
  CloseVirtualPort(closed);
  ClosePhysical();
  return 0;
}

bool CPortBridge::IsRunning() const {
  return m_run.load() && m_toInstrument.joinable() && m_toApplication.joinable();
}

int CPortBridge::OpenVirtualPort() {
  CDiagnosticsLog& log = InterceptLog();
  log.WriteRaw("Virtual Serial Port: ");
  log.WriteRaw(m_virtualPort.c_str());
  log.Write("");
  char text[256];
  // The application's side as a device: the port exists.  A shared open
  // leaves an application that has it open already undisturbed.
  ser::Port probe;
  for (int i = 0; i < kProbeTries && !probe.IsOpen(); ++i) {
    if (!m_virtualPort.empty() && probe.Open(m_virtualPort, true)) break;
    std::snprintf(text, sizeof text, "Failed to open virtual port %s as a physical port, code: %d\n",
                  m_virtualPort.c_str(), ser::LastError());
    Show(text);
  }
  m_virtual = std::make_unique<plat::VspApi>();
  int result = m_virtual->Open(m_virtualPort.c_str());
  if (result >= 1) {
    std::snprintf(text, sizeof text,
                  "\nError: Open () failed on Virtual Serial Port:'%s' VSP Open Error Code: %d\n",
                  m_virtualPort.c_str(), result);
    Show(text);
    m_virtual.reset();
    return 31;
  }
  m_virtualOpen = true;
  if (m_owner != nullptr) m_owner->GetVirtualPortTimeouts(&m_virtualTimeouts);
  result = m_virtual->SetTimeouts(&m_virtualTimeouts);
  if (result != 0) {
    std::snprintf(text, sizeof text,
                  "\nError: Virtual SetTimeouts() failed on Port:'%s' VSP SetTimeouts Error code: %d\n",
                  m_virtualPort.c_str(), result);
    Show(text);
    return 31;
  }
  return 0;
}

void CPortBridge::CloseVirtualPort(int result) {
  if (m_virtual == nullptr) return;
  if (m_virtualOpen) {
    char text[192];
    if (result == 0)
      std::snprintf(text, sizeof text, "Virtual Serial Port %s closed successfully", m_virtualPort.c_str());
    else
      std::snprintf(text, sizeof text, "Virtual Serial Port %s failed to close.  VSP Close Error Code: %d",
                    m_virtualPort.c_str(), result);
    InterceptLog().Write(text);
  }
  m_virtualOpen = false;
  m_virtual.reset();
}

void CPortBridge::DetectCommand(const char* chunk, int length) {
  std::lock_guard guard(m_pendingLock);
  ++m_commandSequence;
  m_owner->DetectMeasurement(chunk, length);
}

void CPortBridge::ClearPending(std::uint64_t sequence) {
  std::lock_guard guard(m_pendingLock);
  if (m_commandSequence == sequence) m_owner->SetMeasurementPending(0);
}

void CPortBridge::WriteVirtual(const char* data, std::size_t length) {
  unsigned long written = 0;
  const int result = m_virtual->Write(reinterpret_cast<const unsigned char*>(data), static_cast<int>(length), &written);
  if (result != 0 || written != length) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Error: relay write to the application failed, code: %d, %lu of %zu bytes written", result,
                  written, length);
    InterceptLog().Write(text);
  }
}

void CPortBridge::ApplicationToInstrument() {
  std::vector<unsigned char> chunk(kRelayChunkSize);
  CDiagnosticsLog& log = InterceptLog();
  while (m_run.load()) {
    unsigned long count = 0;
    // Waits in the library under the owner's time-outs.
    const int result = m_virtual->Read(chunk.data(), static_cast<int>(chunk.size()), &count);
    if (!m_run.load()) break;
    if (result != 0) {
      char text[96];
      std::snprintf(text, sizeof text, "Error: relay read from the application failed, code: %d", result);
      log.Write(text);
      break;
    }
    if (count == 0) continue;
    const char* data = reinterpret_cast<const char*>(chunk.data());
    const int length = static_cast<int>(count);
    // The owner learns of a measurement before its command goes out: the
    // reply cannot come back before it is expected.  A chunk of only line
    // ends completes the command before it and changes nothing.
    const bool command = !OnlyLineEnds(data, count);
    if (command) DetectCommand(data, length);
    plat::DWORD sent = 0;
    const std::shared_ptr<ser::Port> port = m_line.Port();
    bool ok = port != nullptr && port->Write(data, static_cast<plat::DWORD>(count), &sent);
    if (!ok && m_run.load()) {
      // The line hung up: when it is back under its name, the chunk goes
      // to it.
      if (const std::shared_ptr<ser::Port> again = m_line.Reopen(port)) {
        sent = 0;
        ok = again->Write(data, static_cast<plat::DWORD>(count), &sent);
      }
    }
    if (!ok || sent != count) {
      if (!m_run.load()) break;
      char text[128];
      std::snprintf(text, sizeof text, "Error: relay write to the instrument failed, code: %d, %u of %d bytes sent",
                    ok ? 0 : ser::LastError(), static_cast<unsigned>(sent), length);
      log.Write(text);
    }
    if (command) m_owner->DetectWhiteCalibration(data, length);
    char line[64];
    std::snprintf(line, sizeof line, "Application - # of bytes sent: %d", length);
    log.Write(line);
    log.WriteRaw(SentText(data, count).c_str());
    log.Write("");
    log.Write("");
    Monitor("To Spectro: ", data, count);
  }
}

void CPortBridge::InstrumentToApplication() {
  std::vector<char> buffer(kRelayChunkSize, '\0');
  std::vector<char> output;
  std::size_t length = 0;
  CDiagnosticsLog& log = InterceptLog();
  const ser::Timeouts relaying{kReadIntervalMs, kReadTotalMultiplier, 0, 0, kWriteTotalMs};
  // While bytes are held: the same, but a read that brings nothing ends
  // after the quiet time.
  const ser::Timeouts holding{kReadIntervalMs, 0, kHeldQuietMs, 0, kWriteTotalMs};
  bool waitingForRest = false;  // the port has the holding time-outs
  std::uint64_t sequence = 0;   // the commands seen when the bytes came
  std::shared_ptr<ser::Port> port = m_line.Port();
  while (m_run.load() && port != nullptr) {
    const bool held = length > 0;
    if (held != waitingForRest) {
      port->SetTimeouts(held ? holding : relaying);
      waitingForRest = held;
    }
    plat::DWORD got = 0;
    // Waits in the kernel for the first byte (with bytes held, at most the
    // quiet time), then until the line is quiet for the read interval.
    const bool ok = port->Read(buffer.data() + length, static_cast<plat::DWORD>(buffer.size() - length), &got);
    if (!m_run.load()) break;
    length += got;
    if (!ok) {
      char text[96];
      std::snprintf(text, sizeof text, "Error: relay read from the instrument failed, code: %d", ser::LastError());
      log.Write(text);
      if (length > 0) WriteVirtual(buffer.data(), length);  // nothing received is lost
      std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), '\0');
      length = 0;
      // The line hung up: it is relayed again once it is back under its
      // name (opened here, or by a write from the application).
      port = AwaitLine(port);
      if (port == nullptr) break;
      waitingForRest = false;  // a line opened again has the relaying time-outs
      log.Write(("Physical Port " + m_physicalPort + " opened again").c_str());
      continue;
    }
    if (length == 0) continue;

    const int n = static_cast<int>(length);
    // Held bytes on a line that stayed quiet: the rest of the reply is not
    // coming.  They belong to the commands seen when they came.
    const bool quiet = held && got == 0;
    if (!quiet) {
      std::lock_guard guard(m_pendingLock);
      sequence = m_commandSequence;
    }
    const bool pending = m_owner->IsMeasurementPending() != 0;
    const bool full = length == buffer.size();
    bool accepted = pending && m_owner->IsMeasurementReply(n) != 0;
    // Part of a reply: wait for the rest (until the buffer is full or the
    // line stays quiet).
    if (pending && length > 1 && !accepted && !full && !quiet) continue;

    const std::uint32_t start = plat::TickCount();
    if (pending) {
      log.Write("Measurement Detected");
      if (!accepted) accepted = m_owner->IsMeasurementData(buffer.data(), n) != 0;
      if (accepted) {
        output.assign(2 * length, '\0');
        const int made = m_owner->ProcessMeasurement(buffer.data(), n, output.data());
        const std::size_t out = static_cast<std::size_t>(std::clamp(made, 0, 2 * n));
        WriteVirtual(output.data(), out);
        if (m_owner->IsCalventoEnabled() == 1)
          m_owner->CountProfiledMeasurement();
        else
          m_owner->CountUnprofiledMeasurement();
        ClearPending(sequence);
      } else {
        WriteVirtual(buffer.data(), length);
        // A full buffer that is no reply the owner knows, or a reply that
        // stopped short: no reply of the measurement's will come.
        if (full || quiet) ClearPending(sequence);
      }
      char counts[128];
      std::snprintf(counts, sizeof counts, "# of measurements profiled: %d\n# of measurements UNProfiled: %d",
                    m_owner->GetProfiledCount(), m_owner->GetUnprofiledCount());
      log.Write(counts);
      m_owner->NotifyCounterCallback("UpdateCounters");
    } else {
      WriteVirtual(buffer.data(), length);
    }

    char line[64];
    std::snprintf(line, sizeof line, "Spectrophotometer - # of bytes received: %d", n);
    log.Write(line);
    log.WriteRaw(ReceivedText(buffer.data(), length).c_str());
    log.Write(" ");
    std::snprintf(line, sizeof line, "%u ms", static_cast<unsigned>(plat::TickCount() - start));
    log.Write(line);
    log.Write(" ");
    log.Write(" ");
    Monitor("From Spectro: ", buffer.data(), length);
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), '\0');
    length = 0;
  }
}

std::shared_ptr<ser::Port> CPortBridge::AwaitLine(std::shared_ptr<ser::Port> failed) {
  while (m_run.load()) {
    if (std::shared_ptr<ser::Port> port = m_line.Reopen(failed)) return port;
    m_line.WaitForChange(kReopenPauseMs);
  }
  return nullptr;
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

bool CPortBridge::IsPhysicalOpen() const { return m_line.IsOpen(); }

int CPortBridge::OpenPhysicalPort(int) {
  CDiagnosticsLog& log = InterceptLog();
  log.WriteRaw("Physical Port: ");
  log.WriteRaw(m_physicalPort.c_str());
  log.Write("");
  ClosePhysical();
  auto port = std::make_unique<ser::Port>();
  if (m_physicalPort.empty() || !port->Open(m_physicalPort)) {
    // A device path may be long: the text takes the whole name.
    const std::string text =
        plat::DecimalText("OpenFile() %s failure, code: %d\n", m_physicalPort.c_str(), ser::LastError());
    Show(text.c_str());
    log.Write(text.c_str());
    return 1;
  }
  if (!port->SetTimeouts(ser::Timeouts{kReadIntervalMs, kReadTotalMultiplier, 0, 0, kWriteTotalMs})) return 1;
  m_line.Use(std::move(port), m_physicalPort);
  return 0;
}

int CPortBridge::ConfigurePhysicalPort() {
  const std::shared_ptr<ser::Port> port = m_line.Port();
  if (port == nullptr || !port->IsOpen()) return 1;
  bool readFailed = false;
  if (!SetRelayLine(*port, m_baudRate, &readFailed)) {
    char text[96];
    std::snprintf(text, sizeof text,
                  readFailed ? "Error: %d, Unable to retrieve current DCB settings." : "Error: %d, Unable to set DCB.",
                  ser::LastError());
    Show(text);
    return 1;
  }
  return 0;
}

int CPortBridge::WritePhysical(const char* text) {
  const std::shared_ptr<ser::Port> port = m_line.Port();
  if (port == nullptr || !port->IsOpen()) return 2;
  port->Purge(kAllQueues);
  plat::DWORD errors = 0;
  if (!port->ClearError(&errors, nullptr)) {
    Show(kCommunicationsFailure);
    return 2;
  }
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  plat::DWORD written = 0;
  if (!port->Write(text, static_cast<plat::DWORD>(length), &written) || written != length ||
      !port->WaitTransmitted(kTransmitLimitMs)) {
    Show(kCommunicationsFailure);
    return 2;
  }
  return 0;
}

int CPortBridge::ReadPhysical(char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 2;
  buffer[0] = '\0';
  const std::shared_ptr<ser::Port> port = m_line.Port();
  if (port == nullptr || !port->IsOpen()) return 2;
  const std::uint32_t start = plat::TickCount();
  const std::uint32_t timeout = m_timeoutMs > 0 ? static_cast<std::uint32_t>(m_timeoutMs) : 0;
  ser::Timeouts saved{};
  port->GetTimeouts(saved);
  std::size_t length = 0;
  bool midReply = false;  // the last pass brought bytes
  std::uint32_t lastByteAt = start;
  int result = 1;
  for (;;) {
    const std::uint32_t elapsed = plat::TickCount() - start;
    std::uint32_t left = elapsed < timeout ? timeout - elapsed : 0;
    // Every field is in and the last one may go on: it has ended when the
    // line stays quiet, so no read waits beyond that.
    const bool lastFieldOpen = IsLastFieldOpen(buffer, length);
    if (lastFieldOpen) {
      const std::uint32_t quiet = plat::TickCount() - lastByteAt;
      left = std::min(left, quiet < kHeldQuietMs ? kHeldQuietMs - quiet : 0);
    }
    // A line delivers a reply byte by byte: once part of it is in, wait the
    // line time of the bytes still missing (a few at most) before looking
    // again, rather than waking for every byte.
    if (midReply) plat::Sleep(std::min(LineTimeMs(length), left));
    plat::DWORD errors = 0;
    if (!port->ClearError(&errors, nullptr)) {
      Show(kCommunicationsFailure);
      result = 2;
      break;
    }
    if (length + 1 >= size) {
      result = 2;  // the reply does not fit
      break;
    }
    // Takes what is queued, or blocks until a byte comes or the time is up.
    port->SetTimeouts(ser::Timeouts{ser::kMaxDword, ser::kMaxDword, std::max<std::uint32_t>(left, 1), 0, 0});
    plat::DWORD got = 0;
    const bool ok = port->Read(buffer + length, static_cast<plat::DWORD>(size - 1 - length), &got);
    length += got;
    buffer[length] = '\0';
    if (!ok) {
      Show(kCommunicationsFailure);
      result = 2;
      break;
    }
    if (got > 0) lastByteAt = plat::TickCount();
    if (IsReplyComplete(buffer, static_cast<int>(length)) ||
        (lastFieldOpen && got == 0 && plat::TickCount() - lastByteAt >= kHeldQuietMs)) {
      result = 0;
      break;
    }
    if (plat::TickCount() - start > timeout) break;
    midReply = got > 0;
  }
  port->SetTimeouts(saved);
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
  m_line.Release();
  return 0;
}

bool CPortBridge::IsReplyComplete(const char* reply, int length) const {
  const std::size_t n = reply != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t terminatorLength = std::strlen(m_terminator);
  if (terminatorLength > 0)
    return n >= terminatorLength && std::memcmp(reply + n - terminatorLength, m_terminator, terminatorLength) == 0;
  if (m_expectedLength != 0) return length == m_expectedLength;
  if (m_separatorCount != 0) {
    // The last field is in when it has ended; one whose end the line does
    // not send ends when the line stays quiet (ReadPhysical).
    const Fields fields = CountFields(reply, n, m_separator);
    return fields.count == m_separatorCount && fields.lastEnded;
  }
  return false;
}

bool CPortBridge::IsLastFieldOpen(const char* reply, std::size_t length) const {
  if (m_separatorCount == 0 || m_terminator[0] != '\0' || m_expectedLength != 0) return false;
  const Fields fields = CountFields(reply, length, m_separator);
  return fields.count == m_separatorCount && !fields.lastEnded;
}

}  // namespace hubrix::intercept
