// The application object of a later-generation driver library: the settings
// INI <model>.INI next to the library, the state block filled when the
// library loads, the [MAIN] settings written back when it unloads (unless
// the driver was configured to profile), the calibration expiration saved
// at exit, and the registry value CalventoID.
//
// A driver names its model once, in one of its sources:
//
//     HUBRIX_LATER_DRIVER_APP("Norbury");
//
// (or HUBRIX_LATER_DRIVER_APP_CLASS(App, "Norbury") with a subclass)
// and defines its defaults routine `void SetDriverDefaults()` (which runs
// after the state block was zeroed, before the INI is read).
#pragma once
#include <string>

#include "settings/DriverApp.h"  // HUBRIX_DRIVER_APP_CLASS
#include "settings/ModuleSettingsFile.h"
#include "settings/SettingsSection.h"

// The driver's defaults routine (each later driver defines it).
void SetDriverDefaults();

namespace hubrix::later {

// The [MAIN] section of the module's INI with the later generations' text
// rule (an empty text in the file keeps a non-empty current one).
class CMainSection : public CSettingsSection {
 public:
  CMainSection() : CSettingsSection("MAIN") { SetKeepTextWhenEmpty(true); }
};

class CDriverApp {
 public:
  explicit CDriverApp(const char* modelName);
  virtual ~CDriverApp();
  CDriverApp(const CDriverApp&) = delete;
  CDriverApp& operator=(const CDriverApp&) = delete;

  // Library start: COM, profile name, zeroed state, INI, defaults, [MAIN]
  // settings, OLE when profiling, registry value.  1.
  virtual int InitInstance();
  // Library end: saves the calibration expiration.  0.
  virtual int ExitInstance();
  // Library unload: stores [MAIN] unless g_bConfiguredToProfile is set, then
  // restores the profile name the INI replaced.
  virtual void Unload();

  // Points the module's profile name at <library folder>\<model>.INI,
  // creating the file when missing.  0; 1 when it can be neither opened nor
  // created (the profile name then stays the model name).
  int SetupIniFile();
  // [MAIN] PORT, BAUDRATE, PARITY, BYTESIZE, STOPBITS, EMULATION_MODE,
  // CALVENTO_STATE, in this order.  Texts that do not fit their field are
  // refused (the field and the file keep theirs); an empty text keeps a
  // non-empty current one.
  virtual void ExchangePortSettings(bool store);
  // [MAIN] MODE, HOLD_PORT_OPEN, then SERIALNUMBER, which is only ever read:
  // a valid serial number for the model's prefix becomes szSerialNumber
  // (prefix as the model spells it, the rest in upper case), anything else
  // leaves it empty; the file keeps the text it has.
  virtual void ExchangeInstrumentSettings(bool store);
  // REG_SZ CalventoID ("%d" of nCalventoID) under
  // HKLM\Software\Tavrell\Spectrophotometers\<model>, only when that key
  // exists.  0.
  // A driver that keeps the first generation's registry values (its defaults
  // routine calls SetWritesProfiledValue) also gets REG_SZ Profiled, "1" or
  // "0" from bCalventoEnabled.
  int WriteRegistryInfo(bool write);

  // Emulation switched on for the rest of this load only (the operator's
  // Yes when no instrument answered): bEmulationMode becomes 1, and the
  // settings stored at unload keep EMULATION_MODE as the load found it.
  void EnableEmulationForThisLoad();

  const std::string& ModelName() const { return m_modelName; }
  const std::string& IniPath() const { return m_settingsFile.Path(); }
  // The folder of the driver library.
  const std::string& DriverFolder() const { return m_folder; }

 private:
  std::string m_modelName;
  std::string m_folder;
  CModuleSettingsFile m_settingsFile;
  // szPort as the load left it when the file's PORT did not fit.
  std::string m_refusedPort;
  // EMULATION_MODE as the load read it, and whether emulation was switched
  // on for this load only.
  int m_loadedEmulation = 0;
  bool m_emulationForThisLoad = false;
};

// The module also writes the registry value Profiled beside CalventoID (the
// first generation's pair); off unless the driver's defaults routine asks.
void SetWritesProfiledValue(bool writes);

// The application object of this module while the library is loaded, else null.
extern CDriverApp* g_pLaterDriverApp;

// The operator's Yes to emulation after a failed connection: through the
// application object when the library has one (the mode then lasts for this
// load only), else just bEmulationMode = 1.
void EnableEmulationForThisLoad();

}  // namespace hubrix::later

// A driver with more [MAIN] keys derives from hubrix::later::CDriverApp
// (overriding ExchangeInstrumentSettings) and names its class here.
#define HUBRIX_LATER_DRIVER_APP_CLASS(AppClass, modelName) HUBRIX_DRIVER_APP_CLASS(AppClass, modelName)
#define HUBRIX_LATER_DRIVER_APP(modelName) HUBRIX_LATER_DRIVER_APP_CLASS(hubrix::later::CDriverApp, modelName)
