// Virtual serial ports on pseudo-terminal pairs.
//
// Adding port "COMn" creates a pair in raw mode, links
// $HUBRIX_HOME/ports/COMn to its terminal side (so an application opens it
// as "COMn" through plat/serial.h) and lists it in the registry under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM (value and data "COMn").
// The library keeps the other side.  A virtual port lives as long as the
// process that added it (or until it is deleted); its link and registry
// value name it for everyone.
//
// When the application closes its side, reads on the library side time out
// with 0 bytes and writes are dropped (as on a line with nothing attached);
// once the application opens the port again the bytes flow again.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

// The five time-outs of a virtual port in ms of scaled time, with the
// meaning of the serial time-outs (plat/serial.h Timeouts): read interval,
// read total multiplier, read total constant, write total multiplier, write
// total constant.  An open port starts with (50, 0, 100, 0, 0).
struct VSP_TIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
static_assert(sizeof(VSP_TIMEOUTS) == 20);

// Results of the library (0 = success).
enum : int {
  kVspOk = 0,
  kVspErrNotFound = 2,        // no virtual port of that name
  kVspErrNotOpen = 6,         // the object has no port open (or it was closed meanwhile)
  kVspErrBadName = 123,       // not a port name of the form COMn
  kVspErrInvalidParam = 87,   // null pointer or negative size
  kVspErrBusy = 170,          // the port is open through another library object
  kVspErrExists = 183,        // a virtual port of that name exists already
  kVspErrIo = 1117,           // the port failed
  kVspErrSystem = 1450,       // no pseudo-terminal could be made
  kVspErrRegistry = 1016,     // the registry could not be written
};

// The version numbers the library reports (major in the high word).
constexpr unsigned long kVspDllVersion = 0x00010000;
constexpr unsigned long kVspDriverVersion = 0x00010000;

// The library object: one port open at a time; the port management
// operations work on any name.  Close from another thread ends a blocked
// Read (count 0, kVspErrNotOpen).
class PLAT_API VspApi {
 public:
  VspApi();
  ~VspApi();  // closes
  VspApi(const VspApi&) = delete;
  VspApi& operator=(const VspApi&) = delete;

  // Opens the library side of a virtual port of this process; one library
  // object per port at a time (kVspErrBusy).
  int Open(const char* port);
  int Close();
  int SetTimeouts(const VSP_TIMEOUTS* timeouts);
  // What the application has written, at most `size` bytes; *count is 0
  // when nothing arrived within the time-outs.
  int Read(unsigned char* buffer, int size, unsigned long* count);
  // Delivers bytes to the application; *count = bytes taken.
  int Write(const unsigned char* buffer, int size, unsigned long* count);

  int IsVirtualPort(const char* port, int* isVirtual);
  int AddSerialPort(const char* port);
  // Removes the pair, the link and the registry value.  kVspErrBusy while
  // a library object has the port open.
  int DeleteSerialPort(const char* port);
  int DllVersion(unsigned long* version);
  int DriverVersion(unsigned long* version);

  // The library side's descriptor while open (-1 otherwise), for code that
  // runs its own poll loop on it (the simulator).
  int NativeHandle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

namespace vserial {

// A pseudo-terminal pair in raw mode.  The owner keeps the master side;
// the terminal side is opened as a serial port by its path or by the port
// name linked to it.
class PLAT_API PtyPair {
 public:
  // Creates a pair; with a port name ("COM3") links
  // $HUBRIX_HOME/ports/COM3 to the terminal side, replacing a stale link.
  // Null on failure (errno tells why).
  static std::unique_ptr<PtyPair> Create(std::string_view portName = {});
  // Closes the master side (the terminal side hangs up) and removes the
  // link when it still points here.
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int MasterFd() const { return master_; }  // non-blocking
  const std::string& TerminalPath() const { return terminal_; }
  const std::string& PortName() const { return port_; }

 private:
  PtyPair() = default;
  int master_ = -1;
  std::string terminal_;
  std::string port_;
  std::string link_;
};

}  // namespace vserial
}  // namespace plat

// The library's original class name.
using cVspApi = plat::VspApi;
