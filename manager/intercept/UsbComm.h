// The port transport with the USB path of the Varneo instrument: a USB
// serial converter chip (FTDI-style vendor requests on pipe 0, commands on
// bulk-out pipe 0x02, replies on bulk-in pipe 0x82, two status bytes at the
// start of every bulk-in packet).  The open device is one module-wide value
// shared by every object; one transport uses it at a time.
//
// The listening exports read pipe 0x82 on a thread of their own and collect
// the reply text until it ends with '>'.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

#include <plat/export.h>
#include <plat/sync.h>
#include <plat/usb.h>

#include "serial/CommPort.h"

namespace hubrix::intercept {

// The instrument's USB vendor id.
constexpr plat::WORD kVarneoVendorId = 0x1C4D;
// The reply buffer of a USB read: a reply holds at most kUsbReplySize - 1 bytes.
constexpr std::size_t kUsbReplySize = 8192;

class CUsbComm : public CCommPort {
 public:
  // Stores the product id a scan looks for; 0.
  int SetProductId(int productId);
  int GetProductId() const { return m_productId; }

  // Opens the module's device when none is open: the first usable device
  // with the vendor id and `productId`, set up for the instrument.  0 when a
  // device is open afterwards, else 111.
  int OpenUsb(int productId);
  // Closes the module's device; 0.
  int CloseUsb();
  // The first usable device of a scan for the vendor id and the object's
  // product id, opened; null when there is none ("Could not find the Varneo
  // interface." when the scan found devices but none usable) or it cannot be
  // opened.
  plat::usb::Device* FindDevice();
  // Resets the chip, purges both directions, resets the device and its three
  // pipes, then sets the baud rate, the data characteristics, the modem
  // lines and the flow control; 0.
  int InitUsbDevice();
  // Writes the command to pipe 0x02: 0, or 1 when no device is open or the
  // write fails or falls short.
  int WriteUsb(const std::string& command);
  // Collects packets from pipe 0x82 (status bytes dropped) into `reply`
  // (`size` bytes, always terminated) until IsReplyComplete holds: 0; a
  // failed read 1 unless the time-out follows (2); time-out, an overfull
  // buffer, an empty reply or the instrument's "unknown command" answer: 2.
  int ReadUsbReply(char* reply, std::size_t size);

  // Whether the module's device is open.
  static bool IsUsbOpen();

  // The chip's vendor requests on the module's device; nothing without one.
  static void FtdiReset();
  static void FtdiPurgeRx();
  static void FtdiPurgeTx();
  static void FtdiSetModemControl();
  static void FtdiSetFlowControl();
  static void FtdiSetBaudRate();
  static void FtdiSetDataCharacteristics();

 private:
  int m_productId = 0;
};

// What a listener works with.  The result text is the record's, valid until
// the record is listened on again or ends.
struct ListenRecord {
  using ReadFunction = int (*)(plat::usb::Device* device, void* buffer, int size);
  using StopFunction = void (*)(plat::usb::Device* device);
  using ProcessFunction = void (*)(const char* data, int count, void* context, char* text);

  ReadFunction read = nullptr;
  StopFunction stop = nullptr;
  plat::usb::Device* device = nullptr;
  int bufferSize = 0;
  ProcessFunction process = nullptr;
  void* context = nullptr;
  std::atomic<int> stopFlag{0};
  plat::Thread* thread = nullptr;
  char* resultText = nullptr;

  ListenRecord() = default;
  ~ListenRecord();
  ListenRecord(const ListenRecord&) = delete;
  ListenRecord& operator=(const ListenRecord&) = delete;
  // Ends a running listener and forgets everything.
  void Clear();
};

// Sets the stop flag, ends a pending read, waits for the listener and
// forgets its thread; the result text stays.  0.
int CloseListening(ListenRecord* record);

// The text a listener collects holds at most this many bytes.
constexpr std::size_t kListenTextSize = 8192;

}  // namespace hubrix::intercept

HUBRIX_EXPORT plat::Thread* FT8U100AX_ListenPipe(plat::usb::Device* device,
                                                hubrix::intercept::ListenRecord* record);
HUBRIX_EXPORT plat::Thread* ListenToPipe(hubrix::intercept::ListenRecord* record);
HUBRIX_EXPORT void PipeListenHandler(hubrix::intercept::ListenRecord* record);
// Copies `count` bytes of `data` into `text` (kListenTextSize bytes) as a
// terminated text; a longer packet is cut.
HUBRIX_EXPORT void FT8U100AX_ProcessData(const char* data, int count, void* context, char* text);
HUBRIX_EXPORT int FT8U100AX_PurgeTransmitBuffer(plat::usb::Device* device);
