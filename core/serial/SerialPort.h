// The driver's serial port object: opens the port named in the state block,
// configures it, writes ASCII commands and reads line-oriented replies.
//
// While the connect dialog exists (g_pConnectDlg), every wait pumps one
// window message per pass and ends when the operator pressed Cancel.  Waits
// block in the kernel with their deadline; nothing spins.
//
// Drivers vary the port in their defaults routine, on the one object g_port:
// the line terminator the reply reader counts (LF at load), how many bytes
// before the final terminator are cut too (1 at load: a last CR LF goes),
// the queue sizes (2048 at load) and a hook that changes the port settings
// after the core's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include <plat/serial.h>

// Result codes of the port operations (subset of DriverCodes.h).
//   0 success, 2 time-out / cancelled / error state unreadable,
//   111 open, write or device failure; Transact turns 2 into 119.

// The short-lived settings object applied to an open device.
class CCommSettings {
 public:
  using AdjustSettings = void (*)(plat::serial::DCB& dcb);
  // `adjust`: the driver's changes, made after the core's settings.
  explicit CCommSettings(plat::serial::Port* port, AdjustSettings adjust = nullptr);
  // 0 when applied (or for a port that failed to open: nothing is applied),
  // 1 when the device refused the settings.
  int Apply();
  const plat::serial::DCB& Dcb() const { return m_dcb; }

 private:
  plat::serial::DCB m_dcb{};
  bool m_invalid;
  plat::serial::Port* m_port;
  AdjustSettings m_adjust;
};

class CSerialPort {
 public:
  using AdjustSettings = CCommSettings::AdjustSettings;

  CSerialPort() = default;
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens and configures the device; 0, or 111 when it cannot be opened.  A
  // port that is open under the same name is left as it is (0), unless its
  // line hung up (it is asked); one open under another name, or one that
  // hung up, is closed and the port opened anew.  After a failed open every
  // later call tries again.
  int Open(const char* deviceName, int baudRate);
  // 0 when closed (or never opened), 111 for a port that failed to open
  // (the failed state stays until an open succeeds).
  int Close();
  bool IsOpen() const { return m_state == State::Open; }
  bool Failed() const { return m_state == State::Failed; }

  // Writes the text's bytes (no terminator added).  0, 2 (error state
  // unreadable), 111 (write failed or incomplete).  A line that hung up
  // (found by an earlier transfer) is first opened again under its name.
  int Write(const char* text);
  // The same for `length` bytes, NUL bytes included (binary commands).
  int Write(const char* data, std::size_t length);
  // Waits until the output queue is empty; 2 when the connect dialog was
  // cancelled, else 0.
  int WaitForTransmit();
  // Waits until `count` bytes are queued, then reads them.  0; 2 after
  // `timeoutMs` or on Cancel; 111 when the device fails.  On a failure the
  // first buffer byte is set to NUL.
  int ReadBytes(char* buffer, std::size_t count, std::uint32_t timeoutMs);
  // The reply reader: reads bytes into `buffer` (of `size` bytes, zero-filled
  // by the caller) until `lineCount` terminators have arrived; `timeoutMs` is
  // the quiet time allowed between bytes.  The final terminator and the
  // configured byte before it become NUL.  0; 2 when the quiet time passed or
  // on Cancel; 111 when the reply does not fit: the reader stops one byte
  // before the buffer's end (the text stays terminated) and discards the rest.
  int ReadLines(char* buffer, std::size_t size, int lineCount, std::uint32_t timeoutMs);
  // Write, wait for transmission, read the reply; 2 from any step becomes 119.
  // A line found hung up (the device went away) is closed afterwards, and
  // the next write opens it again.
  int Transact(const char* command, char* reply, std::size_t size, int lineCount,
               std::uint32_t timeoutMs);

  // Driver variants.
  void SetTerminator(char terminator) { m_terminator = terminator; }
  char Terminator() const { return m_terminator; }
  // Bytes before the final terminator that are cut as well: 1 (CR LF), 2 (a
  // reply ending CR LF '>' loses CR and '>'), 0 (only the terminator).
  void SetTrimBeforeTerminator(int count) { m_trimBefore = count; }
  void SetQueueSizes(std::uint32_t inQueue, std::uint32_t outQueue) {
    m_inQueue = inQueue;
    m_outQueue = outQueue;
  }
  void SetAdjustSettings(AdjustSettings adjust) { m_adjust = adjust; }
  AdjustSettings GetAdjustSettings() const { return m_adjust; }

  plat::serial::Port* Device() { return m_port.get(); }

 private:
  static constexpr std::size_t kNameSize = 260;
  enum class State { Closed, Open, Failed };
  // Reads and clears the error state; false when it cannot be read.
  bool ReadErrorState(plat::serial::CommStatus* status);
  void PurgeAll();
  // Close without forgetting a reopen that a hang-up asked for.
  int CloseDevice();
  // Opens a line that hung up again under the name it had.
  void ReopenHungUpLine();

  char m_terminator = '\n';
  int m_trimBefore = 1;
  std::uint32_t m_inQueue = 2048;
  std::uint32_t m_outQueue = 2048;
  AdjustSettings m_adjust = nullptr;
  // Whether `name` is the one kept in `buffer` (names are kept cut to the
  // buffer; port names are short).
  static bool SameName(const char (&buffer)[kNameSize], const char* name);

  State m_state = State::Closed;
  bool m_hungUp = false;  // the open device reported a hang-up
  bool m_reopen = false;  // closed after a hang-up: the next write opens it again
  int m_baudRate = 0;     // of the last open
  // Plain buffers: g_port must stay constant-initialized, because the
  // application object's start configures it before dynamic initialization.
  char m_openName[kNameSize] = {};    // the name the open device was opened by
  char m_failedName[kNameSize] = {};  // the name of the last failed open
  std::unique_ptr<plat::serial::Port> m_port;
};

// The driver's one port object (constant-initialized: drivers configure it
// while the library loads).
extern constinit CSerialPort g_port;

// Waits `ms` milliseconds of the platform clock without pumping messages.
// (Blocks in the kernel; the platform clock's time scale applies.)
void BusyWait(std::uint32_t ms);
