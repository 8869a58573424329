#include "serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <plat/clock.h>
#include <plat/rc.h>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/ConnectDialog.h"
#include "panel/MessageBox.h"
#include "settings/DriverApp.h"
#include "text/TextHelpers.h"

namespace ser = plat::serial;

constinit CSerialPort g_port;

namespace {

constexpr plat::DWORD kPurgeAll =
    ser::kPurgeTxAbort | ser::kPurgeRxAbort | ser::kPurgeTxClear | ser::kPurgeRxClear;

// Slice of a wait for the output queue while the connect dialog needs pumping.
constexpr std::uint32_t kPumpSliceMs = 10;

}  // namespace

void BusyWait(std::uint32_t ms) { plat::Sleep(ms); }

// ---- CCommSettings -----------------------------------------------------------

CCommSettings::CCommSettings(ser::Port* port, AdjustSettings adjust)
    : m_invalid(port == nullptr), m_port(port), m_adjust(adjust) {}

int CCommSettings::Apply() {
  if (m_invalid) return 0;
  if (!m_port->GetState(m_dcb)) return 1;
  m_dcb.BaudRate = 9600;
  m_dcb.ByteSize = 8;
  m_dcb.StopBits = ser::kOneStopBit;
  m_dcb.Parity = ser::kNoParity;
  // Binary mode, NUL bytes discarded, abort on error; no parity checking, no
  // flow control of any kind, DTR and RTS control disabled, no error character.
  m_dcb.Flags = (m_dcb.Flags & ~0x37FEu) | 0x4801u;
  m_dcb.XonLim = 0;
  m_dcb.XoffLim = 2048;
  m_dcb.XonChar = m_dcb.XoffChar = m_dcb.ErrorChar = m_dcb.EofChar = m_dcb.EvtChar = 0;
  m_dcb.BaudRate = static_cast<plat::DWORD>(stComm.nBaudRate);
  m_dcb.ByteSize = stComm.byByteSize;
  m_dcb.StopBits = stComm.byStopBits;
  m_dcb.Parity = stComm.byParity;
  if (m_adjust != nullptr) m_adjust(m_dcb);
  return m_port->SetState(m_dcb) ? 0 : 1;
}

// ---- CSerialPort -------------------------------------------------------------

CSerialPort::~CSerialPort() {
  if (m_state == State::Open) Close();
}

bool CSerialPort::SameName(const char (&buffer)[kNameSize], const char* name) {
  return std::strncmp(buffer, name != nullptr ? name : "", kNameSize - 1) == 0;
}

int CSerialPort::Open(const char* deviceName, int baudRate) {
  if (m_state == State::Open) {
    // A line that hung up stays dead on this device: the device (a USB
    // adapter put back, a pseudo-terminal made again) is opened anew.  A
    // held line is asked first whether it hung up since the last transfer.
    if (SameName(m_openName, deviceName) && !m_hungUp && ReadErrorState(nullptr)) return RESULT_OK;
    CloseDevice();  // another port was chosen meanwhile, or the line hung up
  }
  m_reopen = false;
  m_baudRate = baudRate;
  // A port that failed to open is tried again at every open: the device may
  // have been connected, or another port chosen, since.
  if (deviceName == nullptr || *deviceName == '\0') {
    // No port name the driver can use: no device is opened, whatever the
    // default.  Said once, not at every transfer.
    if (m_state != State::Failed || m_failedName[0] != '\0') {
      const std::string setting = UnusablePortSetting();
      MessageBoxText(("The port name \"" + setting + "\" is not usable: a port name has at most 5 characters "
                      "(COM1: to COM9:). Link the device as $HUBRIX_HOME/ports/COMn and set PORT to COMn:.")
                         .c_str(),
                     MB_OK | MB_ICONERROR);
    }
    m_state = State::Failed;
    m_failedName[0] = '\0';
    return RESULT_REQUEST_FAILED;
  }
  m_port = std::make_unique<ser::Port>();
  if (!m_port->Open(deviceName)) {
    m_port.reset();
    m_state = State::Failed;
    CopyBoundedText(m_failedName, deviceName);
    return RESULT_REQUEST_FAILED;
  }
  m_state = State::Open;
  CopyBoundedText(m_openName, deviceName);
  m_failedName[0] = '\0';
  m_port->SetEventMask(ser::kEvRxChar);
  m_port->SetupQueues(m_inQueue, m_outQueue);
  PurgeAll();
  const plat::DWORD perByte = std::max<plat::DWORD>(1, 28800u / static_cast<plat::DWORD>(std::max(1, baudRate)));
  ser::Timeouts t{5, 20, 1000, perByte, 1000};
  m_port->SetTimeouts(t);
  CCommSettings(m_port.get(), m_adjust).Apply();
  return RESULT_OK;
}

int CSerialPort::Close() {
  m_reopen = false;
  return CloseDevice();
}

int CSerialPort::CloseDevice() {
  switch (m_state) {
    case State::Closed:
      return RESULT_OK;
    case State::Failed:
      return RESULT_REQUEST_FAILED;
    case State::Open:
      break;
  }
  m_port->SetEventMask(0);
  m_port->EscapeFunction(ser::kClrDtr);
  PurgeAll();
  m_port->Close();
  m_port.reset();
  m_state = State::Closed;
  m_hungUp = false;
  return RESULT_OK;
}

bool CSerialPort::ReadErrorState(ser::CommStatus* status) {
  if (m_state != State::Open) return false;
  plat::DWORD errors = 0;
  if (m_port->ClearError(&errors, status)) return true;
  if (ser::LastError() == EIO) m_hungUp = true;
  return false;
}

void CSerialPort::PurgeAll() {
  if (m_state == State::Open) m_port->Purge(kPurgeAll);
}

int CSerialPort::Write(const char* text) {
  return Write(text, text != nullptr ? std::char_traits<char>::length(text) : 0);
}

void CSerialPort::ReopenHungUpLine() {
  if (m_state == State::Open ? !m_hungUp : !m_reopen) return;
  char name[kNameSize];
  std::memcpy(name, m_openName, sizeof name);
  Open(name, m_baudRate);
  // Not back yet: the next write tries again.
  if (m_state != State::Open) m_reopen = true;
}

int CSerialPort::Write(const char* data, std::size_t size) {
  // Every attempt of a transaction begins with a write: a line found hung
  // up by an earlier attempt is opened again here, so that the instrument,
  // back under its name, is spoken to in this attempt.
  ReopenHungUpLine();
  ServiceConnectDialog();
  int result = RESULT_OK;
  if (!ReadErrorState(nullptr)) {
    result = RESULT_NO_RESPONSE;
  } else {
    PurgeAll();
    const plat::DWORD length = static_cast<plat::DWORD>(size);
    plat::DWORD written = 0;
    const bool ok = m_port->Write(data, length, &written);
    // No purge after the write: the device still sends the command's bytes
    // and may already be answering.
    if (!ReadErrorState(nullptr)) {
      result = RESULT_NO_RESPONSE;
    } else if (!ok || written < length) {
      result = RESULT_REQUEST_FAILED;
    }
  }
  ServiceConnectDialog();
  return result;
}

int CSerialPort::WaitForTransmit() {
  // Bounded like a write: 28800 / baud ms per queued byte plus one second.
  ser::CommStatus status{};
  if (!ReadErrorState(&status)) return RESULT_OK;
  const std::uint32_t perByte =
      std::max<std::uint32_t>(1, 28800u / static_cast<std::uint32_t>(std::max(1, stComm.nBaudRate)));
  const std::uint32_t budget = 1000 + perByte * std::min<std::uint32_t>(status.OutQueue, 1u << 20);
  const std::uint32_t start = plat::TickCount();
  while (status.OutQueue > 0) {
    if (ServiceConnectDialog()) return RESULT_NO_RESPONSE;
    const std::uint32_t elapsed = plat::TickCount() - start;
    if (elapsed >= budget) break;
    std::uint32_t slice = budget - elapsed;
    if (ConnectDialogExists()) slice = std::min(slice, kPumpSliceMs);
    m_port->WaitTransmitted(slice);
    if (!ReadErrorState(&status)) break;
  }
  return RESULT_OK;
}

namespace {

// Waits until `count` bytes are queued, then reads them (ReadBytes' loop);
// `readState` reads the error state and queue counts.  *queued: the count
// seen when the read was made.
template <class ReadState>
int ReadQueued(ser::Port* port, ReadState readState, char* buffer, std::size_t count,
               std::uint32_t timeoutMs, plat::DWORD* queued) {
  const std::uint32_t start = plat::TickCount();
  int failure = RESULT_OK;
  for (;;) {
    if (plat::TickCount() - start > timeoutMs) {
      failure = RESULT_NO_RESPONSE;
      break;
    }
    ser::CommStatus status{};
    // Blocks up to a millisecond while nothing is queued.
    if (!readState(&status)) {
      failure = RESULT_REQUEST_FAILED;
      break;
    }
    if (ServiceConnectDialog()) {
      failure = RESULT_NO_RESPONSE;
      break;
    }
    if (status.InQueue > 0 && status.InQueue < count) {
      // Part of the bytes are queued, so the error-state read did not block:
      // wait a moment for the rest instead of spinning.
      BusyWait(1);
      continue;
    }
    if (status.InQueue >= count) {
      *queued = status.InQueue;
      plat::DWORD read = 0;
      if (!port->Read(buffer, static_cast<plat::DWORD>(count), &read)) {
        failure = RESULT_REQUEST_FAILED;
      } else if (read < count) {
        failure = RESULT_NO_RESPONSE;
      }
      if (failure != RESULT_OK && count > 0) buffer[0] = '\0';
      return failure;
    }
  }
  if (count > 0) buffer[0] = '\0';
  return failure;
}

// The pause the reply reader makes when it has taken every queued byte of a
// reply that is still arriving: about eight bytes' line time, 1 to 8 ms (the
// longest wait of a queue-count ask).  Meanwhile the kernel collects the next
// bytes, so a reply costs one wake-up per few bytes instead of one per byte
// (each costs far more than the byte), and its end is seen at most that much
// later.
std::uint32_t CatchUpPauseMs(ser::Port* port) {
  ser::DCB dcb{};
  const plat::DWORD baud = port->GetState(dcb) && dcb.BaudRate > 0 ? dcb.BaudRate : 9600;
  return std::clamp<std::uint32_t>(8u * 10u * 1000u / baud, 1, 8);
}

}  // namespace

int CSerialPort::ReadBytes(char* buffer, std::size_t count, std::uint32_t timeoutMs) {
  plat::DWORD queued = 0;
  return ReadQueued(m_port.get(), [this](ser::CommStatus* status) { return ReadErrorState(status); },
                    buffer, count, timeoutMs, &queued);
}

int CSerialPort::ReadLines(char* buffer, std::size_t size, int lineCount, std::uint32_t timeoutMs) {
  if (buffer == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  std::size_t pos = 0;
  int lines = 0;
  bool received = false;
  std::uint32_t lastByte = plat::TickCount();
  int result = RESULT_OK;
  const std::uint32_t pauseMs = m_state == State::Open ? CatchUpPauseMs(m_port.get()) : 0;
  bool caughtUp = false;  // the last byte read was the only one queued
  while (lines < lineCount) {
    if (ServiceConnectDialog()) {
      result = RESULT_NO_RESPONSE;
      break;
    }
    if (pos + 1 >= size) {  // no room for another byte and the terminating NUL
      result = RESULT_REQUEST_FAILED;
      break;
    }
    if (caughtUp) BusyWait(pauseMs);
    plat::DWORD queued = 0;
    const int read = ReadQueued(
        m_port.get(), [this](ser::CommStatus* status) { return ReadErrorState(status); }, buffer + pos,
        1, timeoutMs, &queued);
    caughtUp = read == RESULT_OK && queued <= 1;
    if (read == RESULT_OK && buffer[pos] != '\0') {
      if (buffer[pos] == m_terminator) ++lines;
      ++pos;
      received = true;
      lastByte = plat::TickCount();
    } else if (read == RESULT_REQUEST_FAILED || plat::TickCount() - lastByte > timeoutMs) {
      // A device that fails would fail at once in every pass: stop now.
      result = RESULT_NO_RESPONSE;
      break;
    }
  }
  if (result == RESULT_OK && received && lines > 0) {
    buffer[pos - 1] = '\0';  // the final terminator
    if (m_trimBefore > 0 && pos >= 1 + static_cast<std::size_t>(m_trimBefore)) {
      buffer[pos - 1 - static_cast<std::size_t>(m_trimBefore)] = '\0';
    }
  }
  buffer[pos] = '\0';
  PurgeAll();
  return result;
}

int CSerialPort::Transact(const char* command, char* reply, std::size_t size, int lineCount,
                          std::uint32_t timeoutMs) {
  int result = Write(command);
  if (result == RESULT_OK) {
    WaitForTransmit();
    result = ReadLines(reply, size, lineCount, timeoutMs);
  }
  // The line hung up: let go of the dead device (a device that goes away
  // keeps its name only once nothing holds it), so that the next attempt
  // or transaction opens the port again.
  if (m_hungUp) {
    CloseDevice();
    m_reopen = true;
  }
  return result == RESULT_NO_RESPONSE ? RESULT_RETRY : result;
}
