// The intercept's instrument transport: one transaction that goes over the
// serial port (mode 1) or the USB path (mode 2) by the transport mode; any
// other mode sends nothing.  Every per-model instrument object derives
// from it.
#pragma once
#include <cstddef>

#include "UsbComm.h"

namespace hubrix::intercept {

class CInstrumentComm : public CUsbComm {
 public:
  // The reply buffer a transaction fills.
  static constexpr std::size_t kReplySize = 8192;

  CInstrumentComm();

  // Sends `command` (none when empty: the transaction only reads) and reads
  // the reply into `reply` (`size` bytes, zero-filled first, always
  // terminated).  One attempt on the serial path; up to 3 (1 for an empty
  // command) on the USB path while the result is not 0.  0; 2 no response,
  // a port that cannot be opened or a reply that overfills the buffer; 1 a
  // failed USB transfer; 110 a reply that starts with '*' (the instrument
  // echoed the command).  Busy is set inside the transaction lock.
  int Transact(const char* command, char* reply, std::size_t size);
  // Closes the serial port (mode 1) or the USB device (mode 2); 0.
  int Close();
};

}  // namespace hubrix::intercept
