// The later generations' serial port: one transaction operation (write a
// command, read until the reply format says the reply is complete) guarded
// by a critical section, on a plat::serial::Port.
//
// Open applies fixed time-outs (read interval 5 ms, read multiplier 5 ms,
// write multiplier 50 ms), 8192-byte queues and the stored DCB.  A read
// waiting for a reply blocks in the kernel until a byte arrives or the
// reply's deadline passes; nothing spins.
//
// Results: 0 success; 2 no response (read time-out, a port error, a port
// that cannot be opened, a reply that overfills the 4096-byte buffer);
// 111 Open failed or Close of a port that is not usable; 1 GetDefaultDcb
// or ConfigureLine failed.
//
// A line is never spoken to with settings nobody chose: a ConfigureLine that
// could not read the port (busy, missing) stores nothing; the next Open
// refuses once (111, so a caller that went on regardless learns of it at its
// first transaction), and the Open after that configures the line from the
// port's own state before it talks.
//
// A line that hung up (a USB adapter pulled) stays dead until its port is
// closed: a transaction that finds it so closes it, and the next one (or the
// next Open) opens the device again under its name.
//
// The object closes its port when it is destroyed, so a port held open
// between transactions is released when the module unloads.  Open, Close,
// Transact and every single transfer (Write, Read, the byte-count, line and
// idle-wait forms) take the object's critical section: a close from another
// thread waits for a running transfer instead of taking the port from under
// it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <plat/serial.h>
#include <plat/sync.h>

#include "serial/ReplyFormat.h"

class CCommPort : public CReplyFormat {
 public:
  // The read buffer of Transact: a reply holds at most kReplyCapacity - 1
  // characters.
  static constexpr std::size_t kReplyCapacity = 4096;
  static constexpr plat::DWORD kQueueSize = 8192;
  // A read that found the queue empty in the middle of a reply waits the
  // line time of this many bytes before it looks again.
  static constexpr std::uint32_t kCoalescedBytes = 16;

  CCommPort();
  ~CCommPort() override;

  // Opens `port` (exclusive, existing device only) and configures it.  0
  // when it is open already (a held line that hung up is closed and opened
  // again); 111 when `port` is empty or cannot be opened,
  // or the line refuses the stored DCB (the port is closed again then).
  // The baud rate travels in the DCB; `baud` is not used.
  int Open(const char* port, int baud);
  // 0 when closed or not open; drops DTR and purges the queues first.
  int Close();
  bool IsOpen() const;
  // Why the port last failed to open or to give its state (an errno value
  // of plat::serial::LastError(); 0 when it never failed).
  int LastOpenError() const { return m_openError.load(); }

  // The port's current settings with the common changes (9600 8N1, binary
  // mode, NUL stripping, abort on error, no flow control); the port is
  // opened for the call when it is not open.  1 when no port name is set,
  // the port cannot be opened or its state read, or `dcb` is null (`dcb`
  // is left as it was); else 0.
  int GetDefaultDcb(plat::serial::DCB* dcb);
  // Stores the DCB that Open applies; 0.  A configuration still owed by a
  // failed ConfigureLine is given up.
  int SetDcb(const plat::serial::DCB& dcb);
  // GetDefaultDcb with this rate and framing, stored for Open: 0.  1 when
  // the port cannot be read (see above: configured again at a later Open).
  int ConfigureLine(int baud, int byteSize, int parity, int stopBits);
  // A failed ConfigureLine is still owed to the line.
  bool IsLineConfigurationOwed();

  // The transaction: with the transport mode 1, opens the port with the
  // stored name, makes up to 3 attempts (unless `command` is empty, write
  // it; read the reply), closes the port unless hold-open is set.  0 or 2;
  // any other mode: 0 without traffic.  `reply` holds what was read.
  int Transact(const std::string& command, std::string& reply);
  // The halves of the transaction, on an open port.  Write clears the port
  // errors, purges all queues (also what a former reply left), writes the
  // whole text and waits until it has gone out: 0, or 2.
  int Write(const char* text);
  // Reads into `reply` until IsReplyComplete holds (0) or the time-out
  // passed, the line failed or the buffer is full (2).
  int Read(std::string& reply);

  // Any name the platform's serial layer opens ("COMn", a device path of
  // any length) or none.  False for a name it takes for no port: the name
  // is stored all the same (the port never talks to a line it was not told
  // of), Open refuses it, and plat::serial::LastError() says EINVAL.
  bool SetPortName(const char* name);
  const std::string& GetPortName() const { return m_portName; }
  void SetBaudRate(int baud) { m_baudRate = baud; }
  int GetBaudRate() const { return m_baudRate; }
  // Transport mode: 1 serial; any other value: transactions send nothing.
  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }
  void SetHoldOpen(bool holdOpen) { m_holdOpen = holdOpen ? 1 : 0; }
  bool GetHoldOpen() const { return m_holdOpen != 0; }
  bool IsBusy() const { return m_busy.load() != 0; }

  // The fuller transfers of the manager's intercept (CommPortTransfers.cpp).
  // Every wait goes through the platform clock; every read stops at the
  // caller's buffer.  Results: 0; 2 time-out, a port error before the
  // write, or a reply that fills the buffer; 111 a failed or short write,
  // a failed read or error query.  TransactBytes and TransactLines turn a
  // final 2 into 119.
  // Stores the five time-outs Open applies; 0.
  int SetCommTimeouts(int readInterval, int readMultiplier, int readConstant, int writeMultiplier,
                      int writeConstant);
  plat::serial::Timeouts GetCommTimeouts() const { return m_timeouts; }
  int WriteAll(const char* text);
  // Waits until the output queue is empty; 0, or 2 when the line failed.
  int WaitForTransmit();
  // Exactly `count` bytes into `out` (which holds `count` bytes); on a
  // failure out[0] is 0.
  int ReadBytes(char* out, int count, int timeoutMs);
  int TransactBytes(const char* command, char* out, int count, int timeoutMs);
  // Reads until `lines` line-end bytes have come (0), no byte came for
  // `timeoutMs` (2; with `stopWhenIdle` 0 once a byte is in), or `size` - 1
  // bytes fill `buffer` (2).  Without `stopWhenIdle` the completed text
  // loses its last line end: the LF, and a CR before it when there is one.
  // `buffer` is always terminated.
  int ReadLines(char* buffer, std::size_t size, int lines, int timeoutMs, bool stopWhenIdle);
  int TransactLines(const char* command, char* buffer, std::size_t size, int lines, int timeoutMs,
                    bool stopWhenIdle);
  // Waits until bytes are queued and the count holds still for one poll,
  // then reads them into `out` (terminated); more than `size` - 1 bytes
  // queued: the first size - 1 and 2.
  int WaitForData(char* out, std::size_t size, int timeoutMs);
  // Reads and drops what is queued (at most 8192 bytes); 0, 111.
  int DrainInput();
  // The module's profile, values as "%lu".
  unsigned long GetProfileULong(const char* section, const char* key, unsigned long defaultValue);
  bool WriteProfileULong(const char* section, const char* key, unsigned long value);
  // Appends "Data from previous command     \n", text1, "\n", text2 to the
  // file, created when missing; 111 when it cannot be opened.
  int WriteDebugFile(const char* path, const char* text1, const char* text2);

 protected:
  // For the transports built on this one: the transaction lock and the
  // busy flag, set inside the lock.
  plat::CriticalSection& TransactionLock() { return m_lock; }
  void SetBusy(bool busy) { m_busy = busy ? 1 : 0; }

  // The line-end byte a line-counting read counts.
  char m_lineEnd = 10;
  // The time-outs Open applies.
  plat::serial::Timeouts m_timeouts{5, 5, 0, 50, 0};
  // How many bytes' line time a read waits once the queue ran dry in the
  // middle of a reply (a transport of short replies waits less).
  std::uint32_t m_coalescedBytes = kCoalescedBytes;
  plat::serial::DCB m_dcb{};

 private:
  // A line that hung up (the device went away) stays dead: it is closed,
  // so that the next Open opens the device again.  True when it was.
  bool CloseIfHungUp();
  // Clears the port errors, purges all queues and writes the whole text
  // (its length into `length`): 0, 2 when the line reports a failure, 111
  // when the text did not go out whole.
  int PutText(const char* text, std::size_t* length);

  // The line ConfigureLine was asked for; owed: not yet stored in m_dcb;
  // unreported: no Open has refused for it yet.
  struct LineSettings {
    int baud = 9600;
    int byteSize = 8;
    int parity = 0;
    int stopBits = 0;
  };
  void ApplyLine(plat::serial::DCB& dcb) const;
  LineSettings m_line;
  bool m_lineOwed = false;
  bool m_lineUnreported = false;

  std::unique_ptr<plat::serial::Port> m_port;
  int m_mode = 1;
  std::string m_portName;
  int m_baudRate = 0;
  std::atomic<int> m_busy{0};
  int m_holdOpen = 0;
  std::atomic<int> m_openError{0};
  plat::CriticalSection m_lock;
};
