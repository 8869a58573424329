// The driver's GetSerialNumber export, for the tests that link the test
// instrument into the program (a loaded driver module carries the core's).
#include <cstring>

#include "PanelTestInstrument.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

int GetSerialNumber(char* buffer) {
  const int result = ReadHead(COMM_RESET, nullptr, nullptr, stComm.szSerialNumber);
  if (buffer != nullptr) std::strcpy(buffer, stComm.szSerialNumber);
  return result;
}
