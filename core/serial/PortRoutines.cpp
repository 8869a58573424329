/*
 * Works on the port fields of the shared state block: the defaults are set there, the probe opens
 * g_port from them, and the baud rate is stored from them.
 */
#include "serial/PortRoutines.h"

#include <cstdint>
#include <string>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "serial/SerialPort.h"
#include "settings/SettingsSection.h"

void SetCommonPortDefaults() {
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = 9600;
  stComm.nDefaultBaudRate = 9600;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
  stComm.nCommPortType = 1;
  stComm.bHoldPortOpen = 1;
}

int ProbeInstrumentPort() {
  if (stComm.bEmulationMode) return RESULT_OK;
  const int result = g_port.Open(stComm.szPort, stComm.nBaudRate);
  // The result of Open is kept, whatever Close returns.
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

void StoreBaudRateSetting() {
  CSettingsSection main("MAIN");
  // Through the unsigned cast, -1 would be stored as 4294967295.
  std::string baud = std::to_string(static_cast<unsigned long>(static_cast<std::uint32_t>(stComm.nBaudRate)));
  main.ExchangeString("BAUDRATE", baud, true);
}
