// A small USB device interface: find devices by vendor and product id,
// open and close them, reset, control transfers on pipe 0, bulk transfers
// on pipes 0x02 (out) and 0x82 (in), and stopping a pending transfer.
//
// Devices come from a backend.  The default has no devices; tests install
// the simulated FTDI chip below with SetBackend().
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/export.h"
#include "plat/types.h"

namespace plat::usb {

// A control transfer's set-up packet, 8 bytes as on the bus.
struct SetupPacket {
  BYTE RequestType;
  BYTE Request;
  WORD Value;
  WORD Index;
  WORD Length;
  bool operator==(const SetupPacket&) const = default;
};
static_assert(sizeof(SetupPacket) == 8);

enum : BYTE {
  kPipeControl = 0x00,
  kPipeBulkOut = 0x02,
  kPipeBulkIn = 0x82,
};

// One device found by a scan.
struct DeviceInfo {
  WORD vendorId = 0;
  WORD productId = 0;
  std::string uniqueId;  // what Open takes
  bool usable = true;    // false when the device is present but cannot be opened
};

// An open device.  Transfers may run on one thread while StopTransfer is
// called from another.
class PLAT_API Device {
 public:
  virtual ~Device() = default;
  virtual bool Reset() = 0;
  virtual bool ResetPipe(BYTE pipe) = 0;
  // A control transfer on pipe 0 with `length` bytes of data (out or in,
  // by the request type's direction bit).
  virtual bool Control(const SetupPacket& setup, void* data, std::size_t length) = 0;
  // Bytes written, or -1.
  virtual int WritePipe(BYTE pipe, const void* data, int length) = 0;
  // One transfer: the bytes received, or -1 on failure or when the
  // transfer was stopped.
  virtual int ReadPipe(BYTE pipe, void* buffer, int size) = 0;
  // Ends a pending transfer on the pipe (a blocked ReadPipe returns -1).
  virtual void StopTransfer(BYTE pipe) = 0;
  virtual int MaxPacketSize(BYTE pipe) const = 0;
};

class PLAT_API Backend {
 public:
  virtual ~Backend() = default;
  virtual std::vector<DeviceInfo> Scan(WORD vendorId, WORD productId) = 0;
  virtual std::unique_ptr<Device> Open(const std::string& uniqueId) = 0;
};

// Installs the process's backend (null: the default, which has no devices).
PLAT_API void SetBackend(std::shared_ptr<Backend> backend);
// Whether a backend with devices can be asked (false with the default).
PLAT_API bool Available();
PLAT_API std::vector<DeviceInfo> FindDevices(WORD vendorId, WORD productId);
// Null when the device cannot be opened.
PLAT_API std::unique_ptr<Device> OpenDevice(const std::string& uniqueId);

// Every bulk-in packet of an FTDI chip starts with two status bytes.
constexpr int kFtdiStatusBytes = 2;
// Reads one transfer from pipe 0x82 and returns the data after the status
// bytes in `buffer` (at most `size` bytes): the data count, or -1.
PLAT_API int ReadFtdiData(Device& device, void* buffer, int size);

// FTDI vendor requests (request type 0x40, length 0).
PLAT_API bool FtdiRequest(Device& device, BYTE request, WORD value, WORD index);

// A simulated FTDI chip.  It records every control set-up, every reset and
// every byte written to pipe 0x02; it serves bulk-in packets (each with
// its 2 status bytes) queued by the test or produced by a responder from
// the bytes written; with nothing queued a read returns a status-only
// packet after the latency time (16 ms of scaled time by default, as the
// chip's latency timer), or blocks until a packet or a stop when the
// latency is 0.  Each operation can be told to fail.
class PLAT_API SimFtdi : public Backend {
 public:
  enum class Op { Open, Control, Write, Read, Reset };
  using Responder = std::function<std::vector<std::string>(const std::string& written)>;

  SimFtdi(WORD vendorId, WORD productId, std::string uniqueId = "SIMFTDI1");
  ~SimFtdi() override;

  std::vector<DeviceInfo> Scan(WORD vendorId, WORD productId) override;
  std::unique_ptr<Device> Open(const std::string& uniqueId) override;

  // Queues one bulk-in packet: the two status bytes, then `data`.
  void QueueIn(const std::string& data, BYTE status0 = 0x01, BYTE status1 = 0x60);
  // Called with every bulk-out write; each returned string becomes a packet.
  void SetResponder(Responder responder);
  void SetLatency(std::uint32_t scaledMs);
  void Fail(Op op, bool fail);
  void SetPresent(bool present);  // absent: the scan finds nothing

  std::vector<SetupPacket> Setups() const;
  std::string Written() const;
  std::vector<BYTE> PipeResets() const;
  int DeviceResets() const;
  int OpenCount() const;     // devices open now
  int ReadsWaiting() const;  // reads blocked now

  struct Chip;

 private:
  std::shared_ptr<Chip> chip_;
};

}  // namespace plat::usb
