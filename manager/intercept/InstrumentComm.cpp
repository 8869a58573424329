/*
 * Carries out one command and reply exchange over the serial port or USB, chosen by the transport
 * mode. The whole exchange runs under the transaction lock, so callers on different threads take
 * turns, and the connection is closed afterwards unless hold-open is set.
 */
#include "InstrumentComm.h"

#include <cstring>
#include <mutex>
#include <string>

namespace hubrix::intercept {

CInstrumentComm::CInstrumentComm() {
  SetMode(1);
  SetBusy(false);
}

int CInstrumentComm::Transact(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return 2;
  std::lock_guard lock(TransactionLock());
  SetBusy(true);
  std::memset(reply, 0, size);
  const std::string text = command != nullptr ? command : "";
  const int attempts = text.empty() ? 1 : 3;
  int result = 0;
  if (GetMode() == 1) {
    if (CCommPort::Open(GetPortName().c_str(), GetBaudRate()) != 0) {
      result = 2;
    } else {
      std::string received;
      result = text.empty() ? 0 : Write(text.c_str());
      if (result == 0) result = Read(received);
      // Read stops at its own buffer, which is smaller than kReplySize;
      // `reply` may be smaller still.
      const std::size_t n = std::min(received.size(), size - 1);
      // At most size - 1 bytes are copied, so the zero fill leaves a terminator. With size 8 and
      // 10 bytes received, 7 are kept and the result is 2.
      std::memcpy(reply, received.data(), n);
      if (n < received.size()) result = 2;
      if (!GetHoldOpen()) CCommPort::Close();
    }
  } else if (GetMode() == 2) {
    if (OpenUsb(GetProductId()) != 0) {
      result = 2;
    } else {
      // Only lets the loop start; the first pass replaces it.
      result = 119;
      for (int attempt = 0; attempt < attempts && result != 0; ++attempt) {
        if (!text.empty()) {
          result = WriteUsb(text);
          // A failed write uses up an attempt and skips the read, as no reply is due.
          if (result != 0) continue;
        }
        result = ReadUsbReply(reply, size);
      }
      if (!GetHoldOpen()) CloseUsb();
    }
  }
  if (reply[0] == '*') result = 110;
  SetBusy(false);
  return result;
}

int CInstrumentComm::Close() {
  if (GetMode() == 1) return CCommPort::Close();
  if (GetMode() == 2) return CloseUsb();
  return 0;
}

}  // namespace hubrix::intercept
