// Serial ports: a communications device with the original semantics.
//
// A port is opened by name: "COMn" or "COMn:" (any case, also "\\.\COMn")
// opens $HUBRIX_HOME/ports/COMn when that link exists, else /dev/ttyS<n-1>;
// a name that starts with '/' is a device path.  Access is exclusive: an
// flock on the device refuses a second opener, also when running as root.
// The line runs in raw mode: no CR/LF translation, no echo, XON/XOFF bytes
// pass through unless flow control asks for them.
//
// Every time-out is scaled time (plat/clock.h).  Nothing here spins: a wait
// blocks in the kernel with its deadline.
//
// Failures return false (or an error value) and leave the reason, an errno
// value, in LastError() of the calling thread:
//   EBUSY      the device is open elsewhere (exclusive access)
//   EIO        the line hung up (the other end of a pseudo-terminal closed)
//   ECANCELED  an asynchronous transfer was cancelled or its port closed
//   EINPROGRESS an asynchronous transfer has not completed yet
//   EINVAL     a setting the line cannot do
//   EBADF      the port is not open
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {
class Event;
}

namespace plat::serial {

// The device-control block: 28 bytes in the original field order.
struct DCB {
  DWORD DCBlength;   // sizeof(DCB)
  DWORD BaudRate;
  DWORD Flags;       // the flag word, bits below
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;     // 4-8
  BYTE Parity;       // kNoParity ... kSpaceParity
  BYTE StopBits;     // kOneStopBit, kOne5StopBits, kTwoStopBits
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;

  // Flag word accessors.
  bool Flag(DWORD bit) const { return (Flags & bit) != 0; }
  void SetFlag(DWORD bit, bool on) { Flags = on ? (Flags | bit) : (Flags & ~bit); }
  DWORD DtrControl() const { return (Flags >> 4) & 3u; }
  void SetDtrControl(DWORD v) { Flags = (Flags & ~0x30u) | ((v & 3u) << 4); }
  DWORD RtsControl() const { return (Flags >> 12) & 3u; }
  void SetRtsControl(DWORD v) { Flags = (Flags & ~0x3000u) | ((v & 3u) << 12); }
};
static_assert(sizeof(DCB) == 28, "the device-control block is 28 bytes");
static_assert(offsetof(DCB, Flags) == 8 && offsetof(DCB, XonLim) == 14 &&
              offsetof(DCB, ByteSize) == 18 && offsetof(DCB, XonChar) == 21 &&
              offsetof(DCB, wReserved1) == 26);

// Bits of DCB::Flags, at their original positions.
enum : DWORD {
  kDcbBinary = 1u << 0,            // fBinary
  kDcbParity = 1u << 1,            // fParity: check parity of received bytes
  kDcbOutxCtsFlow = 1u << 2,       // fOutxCtsFlow
  kDcbOutxDsrFlow = 1u << 3,       // fOutxDsrFlow
  kDcbDtrControlMask = 3u << 4,    // fDtrControl (2 bits)
  kDcbDsrSensitivity = 1u << 6,    // fDsrSensitivity
  kDcbTxContinueOnXoff = 1u << 7,  // fTXContinueOnXoff
  kDcbOutX = 1u << 8,              // fOutX: XON/XOFF output flow control
  kDcbInX = 1u << 9,               // fInX: XON/XOFF input flow control
  kDcbErrorChar = 1u << 10,        // fErrorChar
  kDcbNull = 1u << 11,             // fNull: discard received NUL bytes
  kDcbRtsControlMask = 3u << 12,   // fRtsControl (2 bits)
  kDcbAbortOnError = 1u << 14,     // fAbortOnError
};

// fDtrControl and fRtsControl values.
enum : DWORD {
  kDtrControlDisable = 0,
  kDtrControlEnable = 1,
  kDtrControlHandshake = 2,
  kRtsControlDisable = 0,
  kRtsControlEnable = 1,
  kRtsControlHandshake = 2,
  kRtsControlToggle = 3,
};

// Parity and stop bits.
enum : BYTE {
  kNoParity = 0,
  kOddParity = 1,
  kEvenParity = 2,
  kMarkParity = 3,
  kSpaceParity = 4,
  kOneStopBit = 0,
  kOne5StopBits = 1,
  kTwoStopBits = 2,
};

// The five time-outs in ms of scaled time.  A zero total (multiplier and
// constant both 0) means no total limit; a zero interval means no interval
// limit; the interval is measured between bytes, starting at the first byte.
// Interval kMaxDword with both read totals 0: a read returns at once with
// what is queued.  Interval and multiplier kMaxDword with a constant between
// 0 and kMaxDword: a read returns at once when something is queued, else at
// the first byte that arrives within the constant.
struct Timeouts {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
static_assert(sizeof(Timeouts) == 20);
constexpr DWORD kMaxDword = 0xFFFFFFFFu;

// Purge flags.
enum : DWORD {
  kPurgeTxAbort = 0x1,  // cancel pending asynchronous writes
  kPurgeRxAbort = 0x2,  // cancel pending asynchronous reads
  kPurgeTxClear = 0x4,  // discard the output queue
  kPurgeRxClear = 0x8,  // discard the input queue
};

// Escape functions.
enum : DWORD {
  kSetXoff = 1,
  kSetXon = 2,
  kSetRts = 3,
  kClrRts = 4,
  kSetDtr = 5,
  kClrDtr = 6,
  kSetBreak = 8,
  kClrBreak = 9,
};

// Event-mask bits (stored and reported back; no event waits are offered).
enum : DWORD {
  kEvRxChar = 0x0001,
  kEvRxFlag = 0x0002,
  kEvTxEmpty = 0x0004,
  kEvCts = 0x0008,
  kEvDsr = 0x0010,
  kEvRlsd = 0x0020,
  kEvBreak = 0x0040,
  kEvErr = 0x0080,
  kEvRing = 0x0100,
};

// Error bits returned by ClearError.
enum : DWORD {
  kCeRxOver = 0x0001,
  kCeOverrun = 0x0002,
  kCeRxParity = 0x0004,
  kCeFrame = 0x0008,
  kCeBreak = 0x0010,
};

// Device status returned by ClearError.
struct CommStatus {
  DWORD Flags;     // hold states; always 0 here
  DWORD InQueue;   // bytes received and not yet read
  DWORD OutQueue;  // bytes written and not yet sent
};

// The reason for the last failure on this thread (an errno value; 0 = none).
PLAT_API int LastError();

// "COMn" for the accepted spellings of a port name ("com3", "COM3:",
// "\\.\COM3"); "" when the name is not one.
PLAT_API std::string NormalizePortName(std::string_view name);

// The device path a port name opens ("" and EINVAL/ENOENT in LastError()
// when the name is none of the accepted forms).
PLAT_API std::string ResolvePortName(std::string_view name);

class AsyncIo;

// An open port.  All operations may be called from several threads; Close
// from another thread ends a blocked Read or Write with ECANCELED.
class PLAT_API Port {
 public:
  Port();
  ~Port();  // closes
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Opens the named port for reading and writing, exclusively.  The line is
  // put in raw mode, both queues are discarded, DTR and RTS are raised, and
  // the time-outs are all zero (reads wait for every byte).
  // A shared open (a probe whether the device exists) takes no lock and
  // leaves the line and its queues as they are.
  bool Open(std::string_view name, bool shared = false);
  bool IsOpen() const;
  // The device path in use ("" when closed).
  std::string DevicePath() const;
  // Ends pending transfers and closes the device.  Closing a closed port is
  // a no-op that returns true.
  bool Close();

  // The line settings.  GetState reports what the last SetState applied
  // (or what the line had at Open), with DCBlength 28.
  bool GetState(DCB& dcb) const;
  // Applies a DCB: baud rate, byte size 5-8 (4 is refused), parity, stop
  // bits (1.5 only with 5 data bits, 2 not with 5 data bits), flow control,
  // DTR and RTS control, NUL discarding.  EINVAL when the line cannot do it;
  // nothing is changed then.
  bool SetState(const DCB& dcb);

  bool GetTimeouts(Timeouts& t) const;
  bool SetTimeouts(const Timeouts& t);

  // Sizes of the queues: the input size bounds the bytes the port buffers
  // beyond the kernel's own queue (at least 16 bytes).
  bool SetupQueues(DWORD inQueue, DWORD outQueue);

  // Reads up to `size` bytes under the time-outs.  True with *read < size
  // when a time-out ended the read; false on a hang-up (EIO) or a close
  // from another thread (ECANCELED), with the bytes read so far in *read.
  bool Read(void* buffer, DWORD size, DWORD* read);
  // Writes under the write time-outs; true with *written < size when the
  // total time-out ended the write.
  bool Write(const void* buffer, DWORD size, DWORD* written);

  // Asynchronous transfers (overlapped style): each runs under the same
  // time-outs as Read and Write, one transfer per AsyncIo at a time.
  // Starting returns true when the transfer runs (its event is reset, and
  // set when it completes); false with EBUSY when `io` has a transfer
  // pending, EBADF when the port is closed.  The buffer must stay valid
  // until the transfer has completed.
  bool ReadAsync(void* buffer, DWORD size, AsyncIo& io);
  bool WriteAsync(const void* buffer, DWORD size, AsyncIo& io);
  // Cancels every pending asynchronous transfer of this port (ECANCELED).
  bool CancelIo();

  // Discards queues and cancels pending transfers, by kPurge* flags.
  bool Purge(DWORD flags);

  // Reads and clears the error state.  With `status`, reports the queue
  // counts; when the input queue is empty, or holds no more than at the
  // last ask, the call first waits in the kernel for a byte: 1 ms, growing
  // to 8 ms of scaled time while nothing comes (a byte ends the wait at
  // once), so a loop that asks until enough bytes are queued costs no CPU.
  // Without `status` it returns at once.  False (EIO) when the line hung up.
  bool ClearError(DWORD* errors, CommStatus* status);

  // DTR, RTS, break and the XON/XOFF state.  Requests the device cannot
  // honour (a pseudo-terminal has no modem lines) are accepted silently.
  bool EscapeFunction(DWORD function);

  // Waits until the output queue is empty or `timeoutMs` passes (false with
  // ETIMEDOUT); kInfinite waits for as long as it takes.
  bool WaitTransmitted(DWORD timeoutMs);

  // The event mask: stored and reported back.
  bool SetEventMask(DWORD mask);
  bool GetEventMask(DWORD& mask) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// One asynchronous transfer (the overlapped structure).  Its completion
// event is the caller's (manual- or auto-reset); it may be null.
class PLAT_API AsyncIo {
 public:
  explicit AsyncIo(Event* completion = nullptr);
  ~AsyncIo();  // cancels a pending transfer and waits for it to end
  AsyncIo(const AsyncIo&) = delete;
  AsyncIo& operator=(const AsyncIo&) = delete;

  // True while a started transfer has not completed.
  bool Pending() const;
  // The result of the last transfer: true with the byte count when it
  // completed; false with EINPROGRESS when it still runs and `wait` is
  // false; false with its error (ECANCELED, EIO) when it failed, with the
  // bytes moved before the failure in *transferred.
  bool GetResult(DWORD* transferred, bool wait);
  // Cancels this transfer (ECANCELED); true when one was pending.
  bool Cancel();

  struct State;

 private:
  friend class Port;
  std::shared_ptr<State> st_;
};

}  // namespace plat::serial
