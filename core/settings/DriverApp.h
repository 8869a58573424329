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
// (InitInstance) when the library loads, after every global of the library
// is built, and ends (ExitInstance, Unload) when it unloads, before any of
// them is destroyed (CDriverAppLifetime below).
#pragma once
#include <cxxabi.h>

#include <string>

#include <plat/export.h>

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
  // `MAIN` keys PORT, BAUDRATE, PARITY, BYTESIZE, STOPBITS, EMULATION_MODE.
  // BAUDRATE is kept whole, not cut to 16 bits: any rate from 1 to
  // 2147483647 reaches nBaudRate, anything else is refused and the file keeps
  // its text (ExchangeBaudRateSetting).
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

// The handle of the library this code is compiled into (each has its own).
extern "C" void* __dso_handle __attribute__((visibility("hidden")));

// Registers `end` to run when this library unloads, or at process exit while
// it is still loaded, ahead of every destructor registered before it (the
// C++ run time's exit list, tied to this library).
inline void RunAtUnload(void (*end)()) {
  abi::__cxa_atexit([](void* fn) { reinterpret_cast<void (*)()>(fn)(); }, reinterpret_cast<void*>(end),
                    &__dso_handle);
}

// Runs a module's application object for the lifetime of the library.  The
// object is made and started (InitInstance) by the module's start, which the
// platform's loader calls once the library is loaded and every one of its
// namespace-scope objects, in every file of the driver and of the libraries
// it links, has been built: what the start sets is never overwritten by the
// initialiser of a global defined after the macro or in another file.  The
// end (ExitInstance, Unload) is registered as the start finishes, so it runs
// when the library unloads (or the process ends), before any of those
// objects is destroyed.
template <class App>
class CDriverAppLifetime {
 public:
  static void Start(const char* modelName) {
    if (s_app != nullptr) return;  // once per load of the library
    s_app = new App(modelName);
    s_app->InitInstance();
    RunAtUnload(&End);
  }

 private:
  static void End() {
    App* app = s_app;
    app->ExitInstance();
    app->Unload();
    s_app = nullptr;
    delete app;
  }

  static inline constinit App* s_app = nullptr;
};

// The module's start, which the platform's loader calls (plat/module.h).
#define HUBRIX_DRIVER_APP_CLASS(AppClass, modelName) \
  HUBRIX_EXPORT void hubrix_module_start() { CDriverAppLifetime<AppClass>::Start(modelName); }
#define HUBRIX_DRIVER_APP(modelName) HUBRIX_DRIVER_APP_CLASS(CDriverApp, modelName)
