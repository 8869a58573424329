// The exports that keep the module's bookkeeping and read or write the state
// block without instrument traffic.
#include <cstdio>
#include <cstring>
#include <string>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/SettingsSection.h"

namespace {

// Writes a port setting to the INI section MAIN while the application object
// exists (a text of null writes nothing).
void WriteMain(const char* key, const char* text) {
  if (g_pDriverApp == nullptr || text == nullptr) return;
  CSettingsSection main("MAIN");
  std::string value = text;
  main.ExchangeString(key, value, true);
}

// The text of a coded value, or null for a value without one.
const char* CodeText(int value, std::initializer_list<std::pair<int, const char*>> codes) {
  for (const auto& [v, text] : codes) {
    if (v == value) return text;
  }
  return nullptr;
}

}  // namespace

// ---- Language ---------------------------------------------------------------

HUBRIX_EXPORT int SetLanguage(const char* language) {
  return StoreLanguage(language) ? RESULT_OK : RESULT_FAILED;
}
HUBRIX_EXPORT int GetLanguage(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, g_szLanguage);
  return RESULT_OK;
}

// ---- Port settings ----------------------------------------------------------

HUBRIX_EXPORT int GetPort(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, stComm.szPort);
  return RESULT_OK;
}
HUBRIX_EXPORT int SetPort(const char* port) { return StorePortName(port) ? RESULT_OK : RESULT_FAILED; }
HUBRIX_EXPORT int GetBaudRate() { return stComm.nBaudRate; }
HUBRIX_EXPORT int SetBaudRate(int baudRate) {
  stComm.nBaudRate = baudRate;
  char text[24];
  std::snprintf(text, sizeof text, "%dw", baudRate);
  WriteMain("BAUDRATE", text);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetDefaultBaudRate() { return stComm.nDefaultBaudRate; }
HUBRIX_EXPORT std::uint8_t GetParity() { return stComm.byParity; }
HUBRIX_EXPORT int SetParity(std::uint8_t parity) {
  stComm.byParity = parity;
  WriteMain("PARITY", CodeText(parity, {{0, "N"}, {1, "O"}, {2, "E"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT std::uint8_t GetStopBits() { return stComm.byStopBits; }
HUBRIX_EXPORT int SetStopBits(std::uint8_t stopBits) {
  stComm.byStopBits = stopBits;
  WriteMain("STOPBITS", CodeText(stopBits, {{0, "1"}, {1, "1.5"}, {2, "2"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT std::uint8_t GetByteSize() { return stComm.byByteSize; }
HUBRIX_EXPORT int SetByteSize(std::uint8_t byteSize) {
  stComm.byByteSize = byteSize;
  WriteMain("BYTESIZE", CodeText(byteSize, {{8, "8"}, {7, "7"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT int GetEmulationMode() { return stComm.bEmulationMode; }
HUBRIX_EXPORT int SetEmulationMode(int emulation) {
  stComm.bEmulationMode = emulation;
  WriteMain("EMULATION_MODE", std::to_string(emulation).c_str());
  return RESULT_OK;
}

#include "exports/StateAccessorExports.inc"

// Communications flag: stored as it is set.
HUBRIX_EXPORT int GetCommunications() { return stComm.bCommunications; }
HUBRIX_EXPORT int SetCommunications(int value) {
  stComm.bCommunications = value;
  return RESULT_OK;
}

HUBRIX_EXPORT int EnableCalvento() {
  stComm.bCalventoEnabled = 1;
  return RESULT_OK;
}
HUBRIX_EXPORT int DisableCalvento() {
  stComm.bCalventoEnabled = 0;
  return RESULT_OK;
}

HUBRIX_EXPORT int TranslationDialog() { return RESULT_FAILED; }
