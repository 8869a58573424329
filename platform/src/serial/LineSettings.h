// How a device-control block maps to the terminal settings of the line.
// Header-only so that the tests check the mapping itself, also for
// settings a pseudo-terminal does not keep.
#pragma once
#include <errno.h>
#include <termios.h>

#include "plat/serial.h"

namespace plat::serial::detail {

// Checks a DCB against what a line can do; EINVAL when it cannot.
inline int Validate(const DCB& d) {
  if (d.BaudRate == 0) return EINVAL;
  if (d.ByteSize < 5 || d.ByteSize > 8) return EINVAL;  // 4 data bits: no line does it
  if (d.Parity > kSpaceParity || d.StopBits > kTwoStopBits) return EINVAL;
  if (d.StopBits == kOne5StopBits && d.ByteSize != 5) return EINVAL;
  if (d.StopBits == kTwoStopBits && d.ByteSize == 5) return EINVAL;
  if ((d.Flag(kDcbOutX) || d.Flag(kDcbInX)) && d.XonChar == d.XoffChar) return EINVAL;
  return 0;
}

// Raw mode with the DCB's byte size, parity, stop bits and flow control;
// the speed is left to the caller.
inline void BuildTermios(const DCB& d, termios& tio) {
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[d.ByteSize - 5];
  switch (d.Parity) {
    case kOddParity: tio.c_cflag |= PARENB | PARODD; break;
    case kEvenParity: tio.c_cflag |= PARENB; break;
    case kMarkParity: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case kSpaceParity: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // With 5 data bits the UART's second stop bit is one and a half.
  if (d.StopBits != kOneStopBit) tio.c_cflag |= CSTOPB;
  if (d.Flag(kDcbOutxCtsFlow) || d.RtsControl() == kRtsControlHandshake) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | IGNPAR | PARMRK);
  if (d.Flag(kDcbParity)) tio.c_iflag |= INPCK;
  if (d.Flag(kDcbOutX)) tio.c_iflag |= IXON;
  if (d.Flag(kDcbInX)) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = static_cast<cc_t>(d.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(d.XoffChar);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
}

}  // namespace plat::serial::detail
