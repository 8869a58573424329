/*
 * Carries a driver library's settings from load to unload: the state block stComm is filled from
 * the defaults, then from the INI beside the library, and [MAIN] is written back at the end.
 * InitInstance fixes the order, because each step feeds the next: the INI path, the defaults, the
 * values read over them, the registry value. The two Exchange methods serve both directions, with
 * store choosing between reading and writing. What the load finds for PORT and EMULATION_MODE is
 * remembered, so that the store at unload can keep a refused port text or a one-load emulation
 * from changing the file.
 */
#include "app/DriverApp.h"

#include <cstring>
#include <filesystem>

#include <plat/com.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>

#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"
#include "serial/DriverPort.h"
#include "serial/SerialNumberEntry.h"
#include "settings/PortSettingForms.h"
#include "settings/SettingsSection.h"

namespace hubrix::later {

CDriverApp* g_pLaterDriverApp = nullptr;

namespace {

using MainSection = CMainSection;

}  // namespace

CDriverApp::CDriverApp(const char* modelName) : m_modelName(modelName != nullptr ? modelName : "") {
  g_pLaterDriverApp = this;
}

CDriverApp::~CDriverApp() {
  // An object that a newer one has replaced leaves the newer pointer alone.
  if (g_pLaterDriverApp == this) g_pLaterDriverApp = nullptr;
}

int CDriverApp::InitInstance() {
  plat::HMODULE self = &plat::ThisModule();
  plat::CoInitialize(nullptr);
  plat::profile::SetModuleProfileName(self, m_modelName);
  ResetLaterState();
  SetupIniFile();
  TheCalibrationExpiration().SetDriverFiles(m_folder, m_modelName);
  // Has to come before the reads, which keep the current value where the file has none. The
  // SERIALNUMBER check also needs szSerialPrefix by then.
  SetDriverDefaults();
  ExchangePortSettings(false);
  ExchangeInstrumentSettings(false);
  if (stComm.bCalventoEnabled != 0 && plat::FAILED(plat::CoInitialize(nullptr))) {
    MessageBoxText("OLE initialization failed. Calvento not available.", MB_OK);
  }
  WriteRegistryInfo(true);
  return 1;
}

int CDriverApp::ExitInstance() {
  TheCalibrationExpiration().Save();
  return 0;
}

void CDriverApp::Unload() {
  if (g_bConfiguredToProfile == 0) {
    ExchangePortSettings(true);
    ExchangeInstrumentSettings(true);
  }
  // Last, since the stores above reach the INI through the profile name that this puts back.
  m_settingsFile.Restore();
}

int CDriverApp::SetupIniFile() {
  m_folder = std::filesystem::path(plat::ModulePath(&plat::ThisModule())).parent_path().string();
  return m_settingsFile.Setup(m_folder, m_modelName);
}

void CDriverApp::ExchangePortSettings(bool store) {
  MainSection main;
  main.CollectWrites();
  if (!store) {
    // A port name the field cannot hold is refused: the field keeps its
    // value and the file the user's text, also at unload unless the port
    // was changed meanwhile.
    m_refusedPort.clear();
    // Example: the field holds COM1: and the file a PORT of 23 characters. The exchange returns 0
    // and m_refusedPort becomes COM1:. The unload then skips PORT while szPort still reads COM1:,
    // but stores a COM3 set meanwhile.
    if (main.ExchangeString("PORT", stComm.szPort, false) == 0) m_refusedPort = stComm.szPort;
  } else if (m_refusedPort.empty() || m_refusedPort != stComm.szPort) {
    main.ExchangeString("PORT", stComm.szPort, true);
  }
  ExchangeBaudRateSetting(main, "BAUDRATE", stComm.nBaudRate, store);
  ExchangeParitySetting(main, "PARITY", stComm.byParity, store);
  ExchangeByteSizeSetting(main, "BYTESIZE", stComm.byByteSize, store);
  ExchangeStopBitsSetting(main, "STOPBITS", stComm.byStopBits, store);
  // Loaded as 0 and then switched on by the operator, the mode is 1 here, yet 0 goes back to the
  // file. If the mode has been set to 0 again, the plain branch stores it.
  if (store && m_emulationForThisLoad && stComm.bEmulationMode != 0) {
    int loaded = m_loadedEmulation;
    main.ExchangeInt("EMULATION_MODE", loaded, true);
  } else {
    main.ExchangeInt("EMULATION_MODE", stComm.bEmulationMode, store);
    if (!store) {
      m_loadedEmulation = stComm.bEmulationMode;
      m_emulationForThisLoad = false;
    }
  }
  main.ExchangeInt("CALVENTO_STATE", stComm.bCalventoEnabled, store);
}

void CDriverApp::ExchangeInstrumentSettings(bool store) {
  MainSection main;
  main.CollectWrites();
  main.ExchangeInt("MODE", stComm.nMode, store);
  main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
  if (!store) DriverCommPort().SetHoldOpen(stComm.bHoldPortOpen != 0);
  // Read in both directions and written back as found: the driver never
  // stores a serial number of its own here.
  std::string text;
  main.ExchangeString("SERIALNUMBER", text, false);
  // strnlen stops at the array's end, so a prefix that fills it without a terminator is not read
  // past.
  const std::string prefix(stComm.szSerialPrefix, strnlen(stComm.szSerialPrefix, sizeof stComm.szSerialPrefix));
  if (IsValidSerialNumber(text.c_str(), prefix.c_str()) != 0) {
    SetBoundedText(stComm.szSerialNumber, CanonicalSerialNumber(text, prefix).c_str());
  } else {
    // Not a serial number of this model (it would name the calibration file).
    stComm.szSerialNumber[0] = '\0';
  }
}

void CDriverApp::EnableEmulationForThisLoad() {
  // Tested before the mode changes: emulation already on from the file is no one-load switch, and
  // a second call leaves the flag as it is.
  if (stComm.bEmulationMode == 0) m_emulationForThisLoad = true;
  stComm.bEmulationMode = 1;
}

void EnableEmulationForThisLoad() {
  if (g_pLaterDriverApp != nullptr) {
    g_pLaterDriverApp->EnableEmulationForThisLoad();
  } else {
    stComm.bEmulationMode = 1;
  }
}

namespace {
// Module-wide: the defaults routine sets it before the registry is written.
bool& WritesProfiledValue() {
  static bool writes = false;
  return writes;
}
}  // namespace

void SetWritesProfiledValue(bool writes) { WritesProfiledValue() = writes; }

int CDriverApp::WriteRegistryInfo(bool write) {
  if (!write) return 0;
  plat::reg::Key key;
  if (!OpenModelKeyForWriting(m_modelName, key)) return 0;
  key.SetString("CalventoID", std::to_string(stComm.nCalventoID));
  if (WritesProfiledValue()) key.SetString("Profiled", stComm.bCalventoEnabled ? "1" : "0");
  return 0;
}

}  // namespace hubrix::later
