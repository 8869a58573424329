// The intercept's port bridge: between an application on a virtual serial
// port and the instrument on a physical port.  Created by an instrument
// object, whose Initialize may first send its own commands on the physical
// port (the direct commands), opened without asynchronous transfers and
// closed again; the relay itself (Start) is not available yet and fails
// with 1.
//
// One bridge runs in the process: its owner, the physical port and the
// monitor are module-wide.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <plat/vserial.h>

class CDiagnosticsLog;

namespace hubrix::intercept {

class CInstrumentSeries;
class CMonitorThread;

// A text value under HKLM Software\Tavrell\Spectrophotometers; empty when
// missing, not a text, or filling its 128-byte buffer.
std::string ReadInterceptSetting(const char* name);
// The intercept's diagnostics log (off until a file name is set).
CDiagnosticsLog& InterceptLog();
// The bridge's monitor thread (started by a bridge when VSPMonitor is 1).
CMonitorThread& InterceptMonitor();

class CPortBridge {
 public:
  // Direct-command reply buffers hold this many bytes.
  static constexpr std::size_t kDirectReplySize = 4096;

  // Reads VirtualSerialPort, PhysicalSerialPort and VSPMonitor (1 starts
  // the monitor window) under HKLM Software\Tavrell\Spectrophotometers and
  // makes `owner` the module's owner.
  explicit CPortBridge(CInstrumentSeries* owner);
  // Stops and forgets the owner.
  ~CPortBridge();
  CPortBridge(const CPortBridge&) = delete;
  CPortBridge& operator=(const CPortBridge&) = delete;

  // The relay; not available yet: 1.
  int Start();
  // Closes the physical port when it is open; 0.
  int Stop();

  int SetBaudRate(int baud);
  int GetBaudRate() const { return m_baudRate; }
  const std::string& VirtualPortName() const { return m_virtualPort; }
  const std::string& PhysicalPortName() const { return m_physicalPort; }

  // Rules of a direct command's reply (IsReplyComplete).
  void SetTimeout(int ms) { m_timeoutMs = ms; }
  void SetExpectedLength(int length) { m_expectedLength = length; }
  // Refused (false) over 19 characters; the rule keeps its text.
  bool SetTerminator(const char* terminator);
  void SetSeparatorCount(int count) { m_separatorCount = count; }
  bool SetSeparator(const char* separator);

  bool IsPhysicalOpen() const;
  // Opens the physical port (logged as "Physical Port: <name>") with
  // time-outs 20, 50, 0, 0, 500.  0, or 1 with "OpenFile() <name> failure,
  // code: <n>" shown and logged.  `flags` is not used: direct commands
  // never run asynchronous transfers.
  int OpenPhysicalPort(int flags = 0);
  // Raw line: no flow control or special characters, DTR on, 8N1 at the
  // bridge's rate.  0, or 1 with the failure shown.
  int ConfigurePhysicalPort();
  // Writes `text` after purging the queues and waits until it has gone out;
  // 0, or 2 ("Communications failure!" shown) when the line failed.
  int WritePhysical(const char* text);
  // Collects what arrives into `buffer` (`size` bytes, always terminated)
  // until IsReplyComplete holds (0), the reply time-out passes (1), or the
  // line fails or the buffer fills first (2).
  int ReadPhysical(char* buffer, std::size_t size);
  int ClosePhysical();
  // A terminator decides alone; else the expected length; else the number
  // of fields the separator characters split the reply into; with no rule
  // never complete (the read ends by its time-out).
  bool IsReplyComplete(const char* reply, int length) const;

 private:
  // A read that found the line quiet in the middle of a reply waits the
  // line time of this many bytes (fewer when the reply's length says so).
  static constexpr std::size_t kCoalescedBytes = 16;
  std::uint32_t LineTimeMs(std::size_t received) const;

  std::string m_virtualPort;
  std::string m_physicalPort;
  plat::VSP_TIMEOUTS m_virtualTimeouts{};
  int m_timeoutMs = 5000;
  int m_expectedLength = 0;
  char m_terminator[20] = {};
  int m_separatorCount = 0;
  char m_separator[20] = {};
  int m_baudRate = 9600;
  unsigned long m_libraryVersion = 0;
  unsigned long m_driverVersion = 0;
};

}  // namespace hubrix::intercept
