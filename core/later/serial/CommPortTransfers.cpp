// The port object's byte-count, line and idle-wait transfers, and its small
// file helpers.  Each read is bounded by the caller's buffer and by a
// deadline on the platform clock; a wait for bytes blocks in the kernel
// (the error query with queue counts waits for a byte).  Every transfer
// holds the object's (recursive) lock, so a Close from another thread waits
// until it ends instead of taking the port from under it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>

#include "serial/CommPort.h"

namespace ser = plat::serial;

namespace {

constexpr plat::DWORD kAllQueues =
    ser::kPurgeTxAbort | ser::kPurgeRxAbort | ser::kPurgeTxClear | ser::kPurgeRxClear;
constexpr std::size_t kDrainMax = 8192;
// How long the output queue may take to empty before the line counts as
// failed (scaled ms): far beyond a full queue at the slowest rate.
constexpr plat::DWORD kTransmitLimitMs = 30000;

// Time-outs that make a read return at once with what is queued.
constexpr ser::Timeouts kImmediate{ser::kMaxDword, 0, 0, 0, 0};

std::uint32_t Elapsed(std::uint32_t start) { return plat::TickCount() - start; }

}  // namespace

int CCommPort::SetCommTimeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
                               int writeConstant) {
  m_timeouts = ser::Timeouts{static_cast<plat::DWORD>(readInterval), static_cast<plat::DWORD>(readMultiplier),
                             static_cast<plat::DWORD>(readConstant), static_cast<plat::DWORD>(writeMultiplier),
                             static_cast<plat::DWORD>(writeConstant)};
  return 0;
}

int CCommPort::WriteAll(const char* text) {
  std::lock_guard lock(m_lock);
  std::size_t length = 0;
  if (const int put = PutText(text, &length); put != 0) return put;
  plat::DWORD errors = 0;
  if (!m_port->ClearError(&errors, nullptr)) return 2;
  return 0;
}

int CCommPort::WaitForTransmit() {
  std::lock_guard lock(m_lock);
  if (!IsOpen()) return 2;
  return m_port->WaitTransmitted(kTransmitLimitMs) ? 0 : 2;
}

int CCommPort::ReadBytes(char* out, int count, int timeoutMs) {
  std::lock_guard lock(m_lock);
  if (out == nullptr || count <= 0) return count == 0 ? 0 : 2;
  out[0] = '\0';
  if (!IsOpen()) return 111;
  const std::uint32_t start = plat::TickCount();
  const std::uint32_t timeout = timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0;
  for (;;) {
    plat::DWORD errors = 0;
    ser::CommStatus status{};
    // Blocks in the kernel until a byte comes (or a few ms pass).
    if (!m_port->ClearError(&errors, &status)) return 111;
    if (status.InQueue >= static_cast<plat::DWORD>(count)) break;
    const std::uint32_t elapsed = Elapsed(start);
    if (elapsed > timeout) return 2;
    if (status.InQueue > 0) {
      // The reply is under way, byte by byte: rather than being woken for
      // every byte, wait the line time of the bytes still missing (never
      // past the deadline) before looking again.
      const std::uint32_t baud = m_dcb.BaudRate != 0 ? m_dcb.BaudRate : 9600;
      const std::uint32_t missing = static_cast<std::uint32_t>(count) - status.InQueue;
      const std::uint32_t lineMs = (missing * 10 * 1000 + baud - 1) / baud;
      plat::Sleep(std::min(lineMs, timeout - elapsed + 1));
    }
  }
  m_port->SetTimeouts(kImmediate);
  plat::DWORD got = 0;
  const bool ok = m_port->Read(out, static_cast<plat::DWORD>(count), &got);
  m_port->SetTimeouts(m_timeouts);
  if (!ok) {
    out[0] = '\0';
    return 111;
  }
  if (got < static_cast<plat::DWORD>(count)) {
    out[0] = '\0';
    return 2;
  }
  return 0;
}

int CCommPort::TransactBytes(const char* command, char* out, int count, int timeoutMs) {
  std::lock_guard lock(m_lock);
  int result = WriteAll(command);
  if (result == 0) {
    result = WaitForTransmit();
    if (result == 0) result = ReadBytes(out, count, timeoutMs);
  }
  if (result != 0) CloseIfHungUp();
  return result == 2 ? 119 : result;
}

int CCommPort::ReadLines(char* buffer, std::size_t size, int lines, int timeoutMs, bool stopWhenIdle) {
  std::lock_guard lock(m_lock);
  if (buffer == nullptr || size == 0) return 2;
  buffer[0] = '\0';
  std::size_t length = 0;
  int seen = 0;
  int result = 0;
  for (;;) {
    if (seen >= lines) break;
    if (length + 1 >= size) {
      result = 2;  // the buffer is full before the last line came
      break;
    }
    char byte = 0;
    const int r = ReadBytes(&byte, 1, timeoutMs);  // the time-out restarts with every byte
    if (r == 2 && stopWhenIdle && length > 0) break;
    if (r != 0) {
      result = r;
      break;
    }
    buffer[length++] = byte;
    buffer[length] = '\0';
    if (byte == m_lineEnd) ++seen;
  }
  if (result == 0 && !stopWhenIdle && length > 0 && buffer[length - 1] == m_lineEnd) {
    buffer[--length] = '\0';
    if (length > 0 && buffer[length - 1] == '\r') buffer[--length] = '\0';
  }
  if (IsOpen()) m_port->Purge(kAllQueues);
  return result;
}

int CCommPort::TransactLines(const char* command, char* buffer, std::size_t size, int lines, int timeoutMs,
                             bool stopWhenIdle) {
  std::lock_guard lock(m_lock);
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  int result = WriteAll(command);
  if (result == 0) {
    result = WaitForTransmit();
    if (result == 0) result = ReadLines(buffer, size, lines, timeoutMs, stopWhenIdle);
  }
  if (result != 0) CloseIfHungUp();
  return result == 2 ? 119 : result;
}

int CCommPort::WaitForData(char* out, std::size_t size, int timeoutMs) {
  std::lock_guard lock(m_lock);
  if (out == nullptr || size == 0) return 2;
  out[0] = '\0';
  if (!IsOpen()) return 111;
  m_port->SetEventMask(ser::kEvRxChar);
  const std::uint32_t start = plat::TickCount();
  const std::uint32_t timeout = timeoutMs > 0 ? static_cast<std::uint32_t>(timeoutMs) : 0;
  plat::DWORD last = 0;
  for (;;) {
    plat::DWORD errors = 0;
    ser::CommStatus status{};
    if (!m_port->ClearError(&errors, &status)) return 111;
    // Settled: bytes are queued and this poll (which waited for more) saw
    // no more than the last one.
    if (status.InQueue > 0 && status.InQueue == last) break;
    last = status.InQueue;
    if (Elapsed(start) > timeout) return 2;
  }
  const plat::DWORD want = static_cast<plat::DWORD>(std::min<std::size_t>(last, size - 1));
  m_port->SetTimeouts(kImmediate);
  plat::DWORD got = 0;
  const bool ok = m_port->Read(out, want, &got);
  m_port->SetTimeouts(m_timeouts);
  out[got] = '\0';
  if (!ok) return 111;
  return last > want ? 2 : 0;
}

int CCommPort::DrainInput() {
  std::lock_guard lock(m_lock);
  if (!IsOpen()) return 111;
  plat::DWORD errors = 0;
  if (!m_port->ClearError(&errors, nullptr)) return 111;
  char sink[512];
  std::size_t dropped = 0;
  m_port->SetTimeouts(kImmediate);
  while (dropped < kDrainMax) {
    plat::DWORD got = 0;
    const plat::DWORD want = static_cast<plat::DWORD>(std::min(sizeof sink, kDrainMax - dropped));
    if (!m_port->Read(sink, want, &got) || got == 0) break;
    dropped += got;
  }
  m_port->SetTimeouts(m_timeouts);
  return 0;
}

unsigned long CCommPort::GetProfileULong(const char* section, const char* key, unsigned long defaultValue) {
  const std::string text =
      plat::profile::GetAppString(section != nullptr ? section : "", key != nullptr ? key : "", "");
  if (text.empty()) return defaultValue;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  return end == text.c_str() ? defaultValue : value;
}

bool CCommPort::WriteProfileULong(const char* section, const char* key, unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lu", value);
  return plat::profile::WriteAppString(section != nullptr ? section : "", key != nullptr ? key : "", text);
}

int CCommPort::WriteDebugFile(const char* path, const char* text1, const char* text2) {
  if (path == nullptr || *path == '\0') return 111;
  std::FILE* file = std::fopen(plat::MapPath(path).c_str(), "ab");
  if (file == nullptr) return 111;
  std::fputs("Data from previous command     \n", file);
  std::fputs(text1 != nullptr ? text1 : "", file);
  std::fputs("\n", file);
  std::fputs(text2 != nullptr ? text2 : "", file);
  std::fclose(file);
  return 0;
}
