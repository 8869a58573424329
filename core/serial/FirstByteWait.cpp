/*
 * Swaps in time-outs that end each one-byte read after at most 100 ms, repeats it until a byte, an
 * error, Cancel or quietMs ends the loop, then restores the saved time-outs, so each exit from the
 * loop must be a break.
 */
#include "serial/FirstByteWait.h"

#include <plat/clock.h>
#include <plat/serial.h>

#include "exports/DriverCodes.h"
#include "panel/ConnectDialog.h"
#include "serial/SerialPort.h"

int ReadFirstByte(CSerialPort& port, char* byte, std::uint32_t quietMs) {
  plat::serial::Port* device = port.Device();
  if (device == nullptr || byte == nullptr) return RESULT_REQUEST_FAILED;
  plat::serial::Timeouts saved{};
  if (!device->GetTimeouts(saved)) return RESULT_REQUEST_FAILED;
  plat::serial::Timeouts wait = saved;
  wait.ReadIntervalTimeout = 0;
  wait.ReadTotalTimeoutMultiplier = 0;
  wait.ReadTotalTimeoutConstant = 100;
  device->SetTimeouts(wait);
  const std::uint32_t start = plat::TickCount();
  int result = RESULT_NO_RESPONSE;
  for (;;) {
    if (ServiceConnectDialog()) break;
    plat::DWORD got = 0;
    if (!device->Read(byte, 1, &got)) {
      result = RESULT_REQUEST_FAILED;
      break;
    }
    if (got == 1) {
      result = RESULT_OK;
      break;
    }
    // Checked after the read, so even quietMs 0 gets one read.
    if (plat::TickCount() - start > quietMs) break;
  }
  device->SetTimeouts(saved);
  return result;
}
