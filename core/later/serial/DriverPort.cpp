/*
 * Hands every caller one function-local static port, and fills line settings from the global
 * stComm.
 */
#include "serial/DriverPort.h"

#include "exports/InstrumentDescriptorEx.h"

CCommPort& DriverCommPort() {
  static CCommPort port;
  return port;
}

void SetDcbLine(plat::serial::DCB& dcb) {
  dcb.BaudRate = static_cast<plat::DWORD>(stComm.nBaudRate);
  dcb.ByteSize = stComm.byByteSize;
  dcb.Parity = stComm.byParity;
  dcb.StopBits = stComm.byStopBits;
}
