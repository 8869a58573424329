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
#include "settings/SettingsSection.h"

CDriverApp* g_pDriverApp = nullptr;

namespace {

constexpr const char kMain[] = "MAIN";
constexpr const char kModelsKey[] = "Software\\Tavrell\\Spectrophotometers\\";

// A setting kept in the INI as one of a few texts.
struct Coded {
  const char* text;
  int value;
};

// Loading: the text read (default: the text of the current value) becomes its
// value, `otherwise` when it is none of the texts; both directions then write
// the text of the value (the first entry's text for a value without one).
void ExchangeCoded(CSettingsSection& section, const char* key, std::uint8_t& field,
                   std::initializer_list<Coded> codes, int otherwise, bool store) {
  auto textOf = [&](int value) {
    for (const Coded& c : codes) {
      if (c.value == value) return c.text;
    }
    return codes.begin()->text;
  };
  if (!store) {
    std::string text = plat::profile::GetAppString(section.Section(), key, textOf(field));
    int value = otherwise;
    for (const Coded& c : codes) {
      if (plat::EqualNoCase(text, c.text)) {
        value = c.value;
        break;
      }
    }
    field = static_cast<std::uint8_t>(value);
  }
  std::string text = textOf(field);
  section.ExchangeString(key, text, true);
}

}  // namespace

std::string& UnusablePortSetting() {
  static std::string text;  // built on first use: the application object starts before this file's globals
  return text;
}

bool StorePortName(const char* name) {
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
  if (g_pDriverApp == this) g_pDriverApp = nullptr;
}

int CDriverApp::InitInstance() {
  plat::HMODULE self = &plat::ThisModule();
  plat::CoInitialize(nullptr);
  m_appName = m_modelName;
  plat::profile::SetModuleProfileName(self, m_modelName);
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
  ExchangePortSettings(true);
  ExchangeModeSettings(true);
  if (m_hasSavedProfileName) {
    plat::profile::SetModuleProfileName(&plat::ThisModule(), m_savedProfileName);
    m_hasSavedProfileName = false;
  }
}

int CDriverApp::SetupIniFile() {
  plat::HMODULE self = &plat::ThisModule();
  m_iniPath = ExtractDirectory(plat::ModulePath(self)) + "\\" + m_appName + ".INI";
  std::string host = plat::MapPath(m_iniPath);
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (f == nullptr) f = std::fopen(host.c_str(), "wb");
  if (f == nullptr) return 1;
  std::fclose(f);
  m_savedProfileName = plat::profile::ModuleProfileName(self);
  m_hasSavedProfileName = true;
  plat::profile::SetModuleProfileName(self, m_iniPath);
  return 0;
}

void CDriverApp::ExchangePortSettings(bool store) {
  CSettingsSection main(kMain);
  if (!store) {
    // A port name the driver cannot hold is never replaced by a default: the
    // driver keeps no port at all (opening it fails) and the file keeps the
    // user's text.
    UnusablePortSetting().clear();
    if (main.ExchangeString("PORT", stComm.szPort, false) == 0) {
      UnusablePortSetting() = plat::profile::GetAppString(kMain, "PORT", "");
      stComm.szPort[0] = '\0';
    }
  } else if (stComm.szPort[0] != '\0') {
    main.ExchangeString("PORT", stComm.szPort, true);
  }
  main.ExchangeShort("BAUDRATE", stComm.nBaudRate, store);
  ExchangeCoded(main, "PARITY", stComm.byParity, {{"N", 0}, {"O", 1}, {"E", 2}}, 0, store);
  ExchangeCoded(main, "BYTESIZE", stComm.byByteSize,
                {{"8", 8}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}}, 8, store);
  ExchangeCoded(main, "STOPBITS", stComm.byStopBits, {{"1", 0}, {"1.5", 1}, {"2", 2}}, 0, store);
  main.ExchangeInt("EMULATION_MODE", stComm.bEmulationMode, store);
}

void CDriverApp::ExchangeModeSettings(bool store) {
  CSettingsSection main(kMain);
  main.ExchangeInt("MODE", stComm.nMode, store);
  main.ExchangeInt("HOLD_PORT_OPEN", stComm.bHoldPortOpen, store);
}

int CDriverApp::ExchangeGanzGriesserParameters(bool store, GanzGriesserParameters& gg) {
  if (stComm.nGeometry != 1) return 0;
  CSettingsSection main(kMain);
  main.PushProfileFile(plat::profile::ModuleProfileName(&plat::ThisModule()).c_str());
  main.SetNumberFormat("%.4f");
  main.ExchangeDouble("PHI", gg.phi, store);
  main.ExchangeDouble("D", gg.d, store);
  main.ExchangeDouble("Bandwidth", gg.bandwidth, store);
  main.ExchangeDouble("P", gg.p, store);
  main.ExchangeDouble("Q", gg.q, store);
  main.ExchangeDouble("C", gg.c, store);
  main.ExchangeDouble("m", gg.m, store);
  main.ExchangeDouble("n", gg.n, store);
  main.ExchangeDouble("k", gg.k, store);
  main.PopProfileFile();
  return 0;
}

int CDriverApp::SetDefaultGanzGriesserParameters(GanzGriesserParameters& gg) {
  gg = {15.0, 0.0008, 1.0, -1868.322, -3695.69, 1809.441, -1001.223, 748.366, 68.261};
  return 0;
}

void CDriverApp::WriteRegistryInfo() {
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, kModelsKey + m_modelName, plat::reg::kWrite) !=
      plat::reg::kOk) {
    return;  // the driver never creates the key
  }
  key.SetString("CalventoID", std::to_string(stComm.nCalventoID));
  key.SetString("Profiled", stComm.bCalventoEnabled ? "1" : "0");
}
