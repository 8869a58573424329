// The intercept's port bridge: between an application on a virtual serial
// port and the instrument on a physical port.  Created by an instrument
// object, whose Initialize may first send its own commands on the physical
// port (the direct commands), opened without asynchronous transfers and
// closed again; then Start opens both ports and relays on two threads:
//
// - application to instrument: each chunk the application writes is shown
//   to the owner (DetectMeasurement before it goes out, so a fast reply
//   cannot pass unseen; DetectWhiteCalibration after), then written to the
//   instrument;
// - instrument to application: while a measurement is pending the reply is
//   held until the owner accepts its length, rewritten by the owner
//   (ProcessMeasurement) and written as one block; anything else passes as
//   it comes.  Held bytes are never kept for ever: when the buffer fills,
//   or the line stays quiet for kHeldQuietMs, they pass unchanged and the
//   measurement is no longer pending (its reply did not come whole).
//
// When the instrument's line hangs up (its device goes away) the relay opens
// it again once it is back under its name: the reading thread tries every
// quarter second, and a chunk from the application tries at once (so it
// reaches an instrument that is back).  Bytes written while the line is away
// are lost, and logged.
//
// Every bridge keeps its own owner, ports and threads, so several intercept
// objects may live in one process; a second bridge on a port in use fails
// at Start.  Stop ends both threads by their run flag, closing both ports
// to end blocked reads and writes, and joins them.  Only the monitor
// windows are module-wide.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <plat/vserial.h>

#include "InterceptSettings.h"
#include "RelayLine.h"

class CDiagnosticsLog;

namespace plat::serial {
class Port;
}

namespace hubrix::intercept {

class CInstrumentSeries;
class CMonitorThread;

// The intercept's diagnostics log (off until a file name is set).
CDiagnosticsLog& InterceptLog();
// The bridge's monitor thread (started by a bridge when VSPMonitor is 1).
CMonitorThread& InterceptMonitor();

class CPortBridge {
 public:
  // Direct-command reply buffers hold this many bytes.
  static constexpr std::size_t kDirectReplySize = 4096;

  // The relay's chunks: what one read of either side may bring.
  static constexpr std::size_t kRelayChunkSize = 8192;

  // The physical port's time-outs while relaying (scaled ms): a read ends
  // when the line has been quiet kReadIntervalMs after a byte; a write may
  // take kWriteTotalMs.
  static constexpr std::uint32_t kReadIntervalMs = 20;
  static constexpr std::uint32_t kReadTotalMultiplier = 50;
  static constexpr std::uint32_t kWriteTotalMs = 500;
  // How long held bytes wait for the rest of a reply (scaled ms): an
  // instrument sends a reply it has begun at its line's rate, so a line
  // quiet this long -- as long as the bridge lets a write to the instrument
  // take -- means the reply will not come whole.  The reader then waits in
  // its read with this as the read's total time-out.
  static constexpr std::uint32_t kHeldQuietMs = kWriteTotalMs;

  // Reads VirtualSerialPort, PhysicalSerialPort and VSPMonitor (1 starts
  // the monitor window) under HKLM Software\Tavrell\Spectrophotometers and
  // makes `owner` the bridge's owner.
  explicit CPortBridge(CInstrumentSeries* owner);
  // Stops and forgets the owner.
  ~CPortBridge();
  CPortBridge(const CPortBridge&) = delete;
  CPortBridge& operator=(const CPortBridge&) = delete;

  // Opens the virtual port through the library (31 when the library
  // refuses it or its time-outs, with its message), the physical port (1),
  // and starts both relay threads (1).  0 when the relay runs; a failure
  // stops what was started.
  int Start();
  // Ends both relay threads (they are joined), closes the virtual port
  // (logged) and the physical port.  0.
  int Stop();
  // Both relay threads run.
  bool IsRunning() const;

  // What the library reported at Start.
  unsigned long LibraryVersion() const { return m_libraryVersion; }
  unsigned long DriverVersion() const { return m_driverVersion; }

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
  // of fields the separator characters split the reply into, the last of
  // them ended by a separator or a line feed (ReadPhysical also takes a last
  // field the line has been quiet after for kHeldQuietMs); with no rule
  // never complete (the read ends by its time-out).
  bool IsReplyComplete(const char* reply, int length) const;

 private:
  // A read that found the line quiet in the middle of a reply waits the
  // line time of this many bytes (fewer when the reply's length says so).
  static constexpr std::size_t kCoalescedBytes = 16;
  std::uint32_t LineTimeMs(std::size_t received) const;
  // Under the separator-count rule alone: every field is in, the last one
  // not yet ended.
  bool IsLastFieldOpen(const char* reply, std::size_t length) const;

  int OpenVirtualPort();
  // Logs how the library closed the virtual port (`result`) and forgets it.
  void CloseVirtualPort(int result);
  // The relay threads.
  void ApplicationToInstrument();
  void InstrumentToApplication();
  // Tells the owner about a command chunk; under m_pendingLock.
  void DetectCommand(const char* chunk, int length);
  // Clears the pending flag when no command was detected since `sequence`.
  void ClearPending(std::uint64_t sequence);
  // Writes to the application; a failure or a short write is logged.
  void WriteVirtual(const char* data, std::size_t length);
  // The instrument's line once it is back after `failed` failed (null when
  // the relay stops first).
  std::shared_ptr<plat::serial::Port> AwaitLine(std::shared_ptr<plat::serial::Port> failed);

  CInstrumentSeries* m_owner = nullptr;
  CRelayLine m_line;  // the physical port
  std::unique_ptr<plat::VspApi> m_virtual;
  bool m_virtualOpen = false;
  std::atomic<bool> m_run{false};
  std::thread m_toInstrument;
  std::thread m_toApplication;
  // Commands shown to the owner so far: a processed reply clears the
  // pending flag only when no command came while it was being processed
  // (that command's own pending flag stays).
  std::mutex m_pendingLock;
  std::uint64_t m_commandSequence = 0;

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
