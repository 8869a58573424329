// The driver library's application object: settings INI next to the library,
// state block filled at library start, settings written back at unload, and
// the two registry values the manager and the selector read.
//
// A driver names its model once, in one of its source files:
//
//     HUBRIX_DRIVER_APP("Kelrodd");
//
// or, when it exchanges other mode settings than the core's:
//
//     class CKelmorApp : public CDriverApp { ... ExchangeModeSettings ... };
//     HUBRIX_DRIVER_APP_CLASS(CKelmorApp, "Kelmor");
//
// Either defines the module's one application object: it starts
// (InitInstance) when the library loads and ends (ExitInstance, Unload) when
// it unloads.
#pragma once
#include <string>

#include "exports/GanzGriesser.h"
#include "settings/ModuleSettingsFile.h"

class CDriverApp {
 public:
  explicit CDriverApp(const char* modelName);
  virtual ~CDriverApp();
  CDriverApp(const CDriverApp&) = delete;
  CDriverApp& operator=(const CDriverApp&) = delete;

  // Library start: profile name, zeroed state block, INI, defaults, `MAIN`
  // settings, registry values.  Returns 1.
  virtual int InitInstance();
  virtual int ExitInstance();
  // Library unload: stores the `MAIN` settings and restores the profile name
  // that was current before the INI replaced it.
  virtual void Unload();

  // Points the module's profile name at <library folder>\<model>.INI, creating
  // the file when missing.  0 on success; 1 when the file can be neither
  // opened nor created (the profile name then stays the model name).
  int SetupIniFile();
  // `MAIN` keys PORT, BAUDRATE (16-bit), PARITY, BYTESIZE, STOPBITS, EMULATION_MODE.
  virtual void ExchangePortSettings(bool store);
  // `MAIN` keys MODE, HOLD_PORT_OPEN; drivers with other mode keys override it.
  virtual void ExchangeModeSettings(bool store);
  // Only for sphere geometry (nGeometry 1): the nine parameters in section
  // `MAIN` with the number format "%.4f".  0.
  int ExchangeGanzGriesserParameters(bool store, GanzGriesserParameters& gg);
  static int SetDefaultGanzGriesserParameters(GanzGriesserParameters& gg);
  // CalventoID and Profiled under HKLM\Software\Tavrell\Spectrophotometers\<model>,
  // written only when that key exists.
  void WriteRegistryInfo();

  const std::string& ModelName() const { return m_modelName; }
  const std::string& IniPath() const { return m_settingsFile.Path(); }

 private:
  std::string m_modelName;
  std::string m_appName;
  CModuleSettingsFile m_settingsFile;
};

// The application object of this module while the library is loaded, else null.
extern CDriverApp* g_pDriverApp;

// The setters' side of the two bounded texts, with the rule of every bounded
// text (SetBoundedText): a text that does not fit is refused and nothing
// changes.
// Stores a port name (at most 5 characters) in stComm.szPort and, while the
// application object exists, in the `MAIN` key PORT.  False when refused.
bool StorePortName(const char* name);
// The `MAIN` PORT text the driver refused at load (too long for szPort),
// else empty.  szPort is then empty: no port is opened until SetPort names one.
std::string& UnusablePortSetting();
// Stores a language name (at most 31 characters) in g_szLanguage.  False when refused.
bool StoreLanguage(const char* name);

// The text up to the last separator ('\', '/' or ':'): a colon keeps the text
// up to it and appends a backslash; a separator right after a colon stays;
// any other final separator is dropped.  A path without one is returned whole.
std::string ExtractDirectory(const std::string& path);

// Owns a module's application object for the lifetime of the library.
template <class App>
class CDriverAppLifetime {
 public:
  explicit CDriverAppLifetime(const char* modelName) : m_app(modelName) { m_app.InitInstance(); }
  ~CDriverAppLifetime() {
    m_app.ExitInstance();
    m_app.Unload();
  }
  App& app() { return m_app; }

 private:
  App m_app;
};

#define HUBRIX_DRIVER_APP_CLASS(AppClass, modelName) \
  CDriverAppLifetime<AppClass> theApp(modelName)
#define HUBRIX_DRIVER_APP(modelName) HUBRIX_DRIVER_APP_CLASS(CDriverApp, modelName)
