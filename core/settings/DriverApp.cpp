/*
 * Fills the driver's state block when the library starts and writes the settings back at unload.
 * InitInstance zeroes the block, points the profile at the INI, sets the instrument's defaults and
 * exchanges the stored values last; Unload stores them and then restores the former profile name.
 * The constructor publishes the object in g_pDriverApp, which StorePortName checks before it
 * touches the file.
 */
#include "settings/DriverApp.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <plat/com.h>
#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/text.h>

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "settings/PortSettingForms.h"
#include "settings/SettingsSection.h"

CDriverApp* g_pDriverApp = nullptr;

namespace {

constexpr const char kMain[] = "MAIN";

}  // namespace

std::string& UnusablePortSetting() {
  // Built on first use, so callers do not depend on the order in which globals are constructed.
  static std::string text;
  return text;
}

bool StorePortName(const char* name) {
  // A refused name returns before anything else changes; an accepted one also clears the text
  // refused at load.
  if (!SetBoundedText(stComm.szPort, name)) return false;
  UnusablePortSetting().clear();
  if (g_pDriverApp != nullptr) {
    CSettingsSection main(kMain);
    main.ExchangeString("PORT", stComm.szPort, true);
  }
  return true;
}

bool StoreLanguage(const char* name) { return SetBoundedText(g_szLanguage, name); }

std::string ExtractDirectory(const std::string& path) {
  // "C:\drv\a.dll" gives "C:\drv", "C:\a.dll" and "C:a.dll" both give "C:\", and "/a.so" gives
  // "/".
  std::size_t pos = path.find_last_of("\\/:");
  if (pos == std::string::npos) return path;
  if (path[pos] == ':') return path.substr(0, pos + 1) + "\\";
  if (pos > 0 && path[pos - 1] == ':') return path.substr(0, pos + 1);
  if (pos == 0) return path.substr(0, 1);  // the root folder keeps its separator
  return path.substr(0, pos);
}

CDriverApp::CDriverApp(const char* modelName) : m_modelName(modelName != nullptr ? modelName : "") {
  g_pDriverApp = this;
}

CDriverApp::~CDriverApp() {
  // Clears the pointer only if it is still this object's, so a later object stays registered.
  if (g_pDriverApp == this) g_pDriverApp = nullptr;
}

int CDriverApp::InitInstance() {
  plat::HMODULE self = &plat::ThisModule();
  plat::CoInitialize(nullptr);
  m_appName = m_modelName;
  plat::profile::SetModuleProfileName(self, m_modelName);
  // Must come before the defaults and the exchanges, whose values it would wipe.
  std::memset(&stComm, 0, sizeof stComm);
  SetupIniFile();
  SetInstrumentDefaults();
  ExchangePortSettings(false);
  ExchangeModeSettings(false);
  if (stComm.bCalventoEnabled && plat::FAILED(plat::CoInitialize(nullptr))) {
    MessageBoxText("OLE initialization failed. Calvento not available.", MB_OK);
  }
  WriteRegistryInfo();
  return 1;
}

int CDriverApp::ExitInstance() { return 0; }

void CDriverApp::Unload() {
  // Both exchanges come before Restore, while the profile name still points at the driver's INI.
  ExchangePortSettings(true);
  ExchangeModeSettings(true);
  m_settingsFile.Restore();
}

int CDriverApp::SetupIniFile() {
  return m_settingsFile.Setup(ExtractDirectory(plat::ModulePath(&plat::ThisModule())), m_appName);
}

void CDriverApp::ExchangePortSettings(bool store) {
  CSettingsSection main(kMain);
  main.CollectWrites();
  if (!store) {
    // A port name the driver cannot hold is never replaced by a default: the
    // driver keeps no port at all (opening it fails) and the file keeps the
    // user's text.
    UnusablePortSetting().clear();
    if (main.ExchangeString("PORT", stComm.szPort, false) == 0) {
      // Keeps the refused text for UnusablePortSetting; the emptied szPort then marks that there
      // is no port.
      UnusablePortSetting() = plat::profile::GetAppString(kMain, "PORT", "");
      stComm.szPort[0] = '\0';
    }
  } else if (stComm.szPort[0] != '\0') {
    // An empty port is not written, so a name refused at load survives the unload in the file.
    main.ExchangeString("PORT", stComm.szPort, true);
  }
  ExchangeBaudRateSetting(main, "BAUDRATE", stComm.nBaudRate, store);
  ExchangeParitySetting(main, "PARITY", stComm.byParity, store);
  ExchangeByteSizeSetting(main, "BYTESIZE", stComm.byByteSize, store);
  ExchangeStopBitsSetting(main, "STOPBITS", stComm.byStopBits, store);
  main.ExchangeInt("EMULATION_MODE", stComm.bEmulationMode, store);
}

void CDriverApp::ExchangeModeSettings(bool store) {
  CSettingsSection main(kMain);
  main.ExchangeInt("MODE", stComm.nMode, store);
  main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
}

int CDriverApp::ExchangeGanzGriesserParameters(bool store, GanzGriesserParameters& gg) {
  // For other geometries `gg` is left untouched and the result is still 0.
  if (stComm.nGeometry == 1) ExchangeGanzGriesserSection(store, gg);
  return 0;
}

int CDriverApp::SetDefaultGanzGriesserParameters(GanzGriesserParameters& gg) {
  SetDefaultGanzGriesser(gg);
  return 0;
}

void CDriverApp::WriteRegistryInfo() {
  plat::reg::Key key;
  if (!OpenModelKeyForWriting(m_modelName, key)) return;
  // Both values come from the state block, so this runs after InitInstance has filled it. Any
  // nonzero flag is written as "1".
  key.SetString("CalventoID", std::to_string(stComm.nCalventoID));
  key.SetString("Profiled", stComm.bCalventoEnabled ? "1" : "0");
}
