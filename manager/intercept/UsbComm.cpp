/*
 * Exchanges commands and replies with one USB device kept in a file-level pointer, and separately
 * runs a listener thread on a device the caller supplies. OpenUsb fills the pointer through
 * FindDevice and then InitUsbDevice; WriteUsb and ReadUsbReply work on it until CloseUsb drops it
 * for every object at once. The listening functions share a ListenRecord with their thread
 * instead: either side raises stopFlag to end the loop, and CloseListening joins the thread and
 * frees it.
 */
#include "UsbComm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <plat/clock.h>
#include <plat/ui.h>

namespace usb = plat::usb;

namespace hubrix::intercept {
namespace {

// The module's device.
std::unique_ptr<usb::Device> g_usbDevice;

// A failed bulk read is tried again after this pause (scaled ms), so a
// device that fails at once costs no CPU while the reply's time-out runs.
constexpr std::uint32_t kFailedReadPauseMs = 16;
constexpr char kUnknownCommand[] = "ERROR:  unknown command\n>";

void Request(usb::Device* device, plat::BYTE request, plat::WORD value, plat::WORD index) {
  if (device != nullptr) usb::FtdiRequest(*device, request, value, index);
}

// A missing device reads as -1, the same value on which PipeListenHandler ends its loop.
int ReadPipe82(usb::Device* device, void* buffer, int size) {
  return device != nullptr ? device->ReadPipe(usb::kPipeBulkIn, buffer, size) : -1;
}

void StopTransferPipe82(usb::Device* device) {
  if (device != nullptr) device->StopTransfer(usb::kPipeBulkIn);
}

}  // namespace

int CUsbComm::SetProductId(int productId) {
  m_productId = productId;
  return 0;
}

bool CUsbComm::IsUsbOpen() { return g_usbDevice != nullptr; }

// Reset and the two purges share vendor request 0; the value 0, 1 or 2 selects which of them the
// chip carries out.
void CUsbComm::FtdiReset() { Request(g_usbDevice.get(), 0, 0, 0); }
void CUsbComm::FtdiPurgeRx() { Request(g_usbDevice.get(), 0, 1, 0); }
void CUsbComm::FtdiPurgeTx() { Request(g_usbDevice.get(), 0, 2, 0); }
void CUsbComm::FtdiSetModemControl() { Request(g_usbDevice.get(), 1, 0x0202, 0); }
void CUsbComm::FtdiSetFlowControl() { Request(g_usbDevice.get(), 2, 0, 0x0100); }
void CUsbComm::FtdiSetBaudRate() { Request(g_usbDevice.get(), 3, 7, 0); }
void CUsbComm::FtdiSetDataCharacteristics() { Request(g_usbDevice.get(), 4, 8, 0); }

// With a device already open the call succeeds without a scan, and both the argument and the
// stored product id are left alone.
int CUsbComm::OpenUsb(int productId) {
  if (g_usbDevice == nullptr) {
    // The scan looks for the product asked for.
    m_productId = productId;
    if (usb::Device* device = FindDevice()) {
      // The pointer must be set before InitUsbDevice runs, because that method and the Ftdi
      // requests reach the device only through it.
      g_usbDevice.reset(device);
      InitUsbDevice();
    }
  }
  return g_usbDevice != nullptr ? 0 : 111;
}

int CUsbComm::CloseUsb() {
  g_usbDevice.reset();
  return 0;
}

// The caller owns the raw pointer returned; OpenUsb hands it to g_usbDevice. An empty scan gives
// null silently, so the message appears only when devices were found and none was usable.
usb::Device* CUsbComm::FindDevice() {
  if (!usb::Available()) return nullptr;
  const std::vector<usb::DeviceInfo> found =
      usb::FindDevices(kVarneoVendorId, static_cast<plat::WORD>(m_productId));
  if (found.empty()) return nullptr;
  const auto usable = std::find_if(found.begin(), found.end(), [](const usb::DeviceInfo& d) { return d.usable; });
  if (usable == found.end()) {
    plat::ui::MessageBox("Could not find the Varneo interface.\n");
    return nullptr;
  }
  return usb::OpenDevice(usable->uniqueId).release();
}

// The line settings come last so that no reset or purge follows them.
int CUsbComm::InitUsbDevice() {
  FtdiReset();
  FtdiPurgeRx();
  FtdiPurgeTx();
  if (usb::Device* device = g_usbDevice.get()) {
    device->Reset();
    device->ResetPipe(usb::kPipeControl);
    device->ResetPipe(usb::kPipeBulkOut);
    device->ResetPipe(usb::kPipeBulkIn);
  }
  FtdiSetBaudRate();
  FtdiSetDataCharacteristics();
  FtdiSetModemControl();
  FtdiSetFlowControl();
  return 0;
}

// A short write is not continued: the rest of the command stays unsent and the result is 1.
int CUsbComm::WriteUsb(const std::string& command) {
  if (g_usbDevice == nullptr) return 1;
  const int length = static_cast<int>(command.size());
  return g_usbDevice->WritePipe(usb::kPipeBulkOut, command.data(), length) == length ? 0 : 1;
}

// Each pass reads one packet, appends it and tests the whole text gathered so far. A failed read
// does not end the loop; it leaves the result at 1 even if later packets complete the reply.
int CUsbComm::ReadUsbReply(char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return 2;
  std::memset(reply, 0, size);
  if (g_usbDevice == nullptr) return 2;
  const std::uint32_t start = plat::TickCount();
  const std::uint32_t timeout = GetTimeout() > 0 ? static_cast<std::uint32_t>(GetTimeout()) : 0;
  std::vector<char> packet(kUsbReplySize);
  std::size_t length = 0;
  int result = 0;
  for (;;) {
    const int got = usb::ReadFtdiData(*g_usbDevice, packet.data(), static_cast<int>(packet.size()));
    bool complete = false;
    if (got < 0) {
      result = 1;
      plat::Sleep(kFailedReadPauseMs);
    } else if (got > 0) {
      // One byte is kept for the terminator. With size 8, 5 bytes held and 3 arriving, 8 >= 8
      // holds, so 2 bytes are copied, reply[7] becomes the terminator and the result is 2.
      if (length + static_cast<std::size_t>(got) >= size) {
        // More than the buffer holds before the reply is complete.
        std::memcpy(reply + length, packet.data(), size - 1 - length);
        reply[size - 1] = '\0';
        return 2;
      }
      std::memcpy(reply + length, packet.data(), static_cast<std::size_t>(got));
      length += static_cast<std::size_t>(got);
      reply[length] = '\0';
    }
    // Completeness is tested before the time-out, so a reply whose last packet comes late still
    // counts. A time-out of 0 still allows one read.
    complete = IsReplyComplete(reply, static_cast<int>(length));
    if (complete) break;
    if (plat::TickCount() - start > timeout) {
      result = 2;
      break;
    }
  }
  // The refusal is a complete reply by its form, so it has to be told apart here; only an exact
  // match of the whole text counts.
  if (length == 0 || std::strcmp(reply, kUnknownCommand) == 0) return 2;
  return result;
}

ListenRecord::~ListenRecord() { Clear(); }

void ListenRecord::Clear() {
  // Must come first: the listener uses the fields cleared below, and CloseListening itself needs
  // stop and device to end a pending read.
  CloseListening(this);
  delete[] resultText;
  read = nullptr;
  stop = nullptr;
  device = nullptr;
  bufferSize = 0;
  process = nullptr;
  context = nullptr;
  stopFlag = 0;
  resultText = nullptr;
}

int CloseListening(ListenRecord* record) {
  if (record == nullptr) return 0;
  // The flag goes up before the read is ended, so the listener sees it when the read returns and
  // leaves without reporting a failed transfer.
  record->stopFlag = 1;
  if (record->stop != nullptr) record->stop(record->device);
  if (record->thread != nullptr) {
    record->thread->Join();
    delete record->thread;
    record->thread = nullptr;
  }
  return 0;
}

}  // namespace hubrix::intercept

using hubrix::intercept::ListenRecord;

HUBRIX_EXPORT plat::Thread* FT8U100AX_ListenPipe(usb::Device* device, ListenRecord* record) {
  if (record == nullptr) return nullptr;
  // Ends an earlier listener and frees its text before the record is filled again. The context is
  // cleared as well, so process receives null.
  record->Clear();
  record->read = &hubrix::intercept::ReadPipe82;
  record->stop = &hubrix::intercept::StopTransferPipe82;
  record->process = &FT8U100AX_ProcessData;
  record->device = device;
  record->bufferSize = device != nullptr ? device->MaxPacketSize(usb::kPipeBulkIn) : 0;
  return ListenToPipe(record);
}

HUBRIX_EXPORT plat::Thread* ListenToPipe(ListenRecord* record) {
  // A listener that has finished keeps its thread in the record, so CloseListening or Clear must
  // run before the next start.
  if (record == nullptr || record->thread != nullptr) return nullptr;
  // The previous run leaves the flag at 1; without this the new loop would end at its first test.
  record->stopFlag = 0;
  auto thread = std::make_unique<plat::Thread>();
  if (!thread->Start([record](const std::atomic<bool>&) { PipeListenHandler(record); })) return nullptr;
  // The record owns the thread from here. The pointer returned is only for looking at, since
  // CloseListening deletes it.
  record->thread = thread.release();
  return record->thread;
}

HUBRIX_EXPORT void PipeListenHandler(ListenRecord* record) {
  using hubrix::intercept::kListenTextSize;
  if (record == nullptr || record->read == nullptr || record->bufferSize <= 0) return;
  std::vector<char> buffer(static_cast<std::size_t>(record->bufferSize));
  std::vector<char> text(kListenTextSize);
  std::string accumulated;
  while (record->stopFlag == 0) {
    const int got = record->read(record->device, buffer.data(), record->bufferSize);
    if (record->stopFlag != 0) break;
    if (got == -1) {
      std::fputs("Transfer failed\n", stdout);
      break;
    }
    if (record->process == nullptr || got <= 0) continue;
    text[0] = '\0';
    record->process(buffer.data(), got, record->context, text.data());
    const std::size_t length = strnlen(text.data(), text.size());
    // The first two bytes of a packet are status, so a packet with nothing more adds no text.
    if (length > 2) {
      // The accumulated text stays within its bound; what does not fit is
      // dropped.
      const std::size_t room = kListenTextSize - 1 - accumulated.size();
      accumulated.append(text.data() + 2, std::min(length - 2, room));
    }
    if (!accumulated.empty() && accumulated.back() == '>') {
      delete[] record->resultText;
      // The text is in place before stopFlag is stored, so a thread that reads this 1 finds the
      // complete result.
      record->resultText = new char[accumulated.size() + 1];
      std::memcpy(record->resultText, accumulated.c_str(), accumulated.size() + 1);
      record->stopFlag = 1;
      break;
    }
  }
}

HUBRIX_EXPORT void FT8U100AX_ProcessData(const char* data, int count, void*, char* text) {
  // A count of 0 leaves the text untouched, which is why PipeListenHandler empties it before each
  // call. A negative count gives an empty text.
  if (text == nullptr || data == nullptr || count == 0) return;
  const std::size_t n = std::min<std::size_t>(count > 0 ? static_cast<std::size_t>(count) : 0,
                                              hubrix::intercept::kListenTextSize - 1);
  std::memcpy(text, data, n);
  text[n] = '\0';
}

HUBRIX_EXPORT int FT8U100AX_PurgeTransmitBuffer(usb::Device* device) {
  if (device == nullptr) return 1;
  // The same request as FtdiPurgeTx, but on the caller's device instead of the module's.
  usb::FtdiRequest(*device, 0, 2, 0);
  return 0;
}
