// The application object of a third-generation driver library: the later
// framework's object (INI beside the library, zeroed state block, the
// driver's SetDriverDefaults, the port keys of [MAIN], CalventoID, the
// calibration expiration saved at exit) with the driver's own [MAIN] keys
// and, for the drivers that keep one, the diagnostics log switched on from
// the registry when the library loads.
//
// A driver names its model and its log once, in one of its sources:
//
//     HUBRIX_GEN3_DRIVER_APP("Halwin", hubrix::gen3::AppLog::kStamped);
//
// and defines, besides `void SetDriverDefaults()`, its own [MAIN] keys:
//
//     void ExchangeInstrumentSettings(bool store) {
//       hubrix::later::CMainSection main;
//       main.ExchangeInt("MODE", stComm.nMode, store);
//       hubrix::gen3::ExchangeHoldPortOpen(main, store);
//     }
//
// which runs after the port keys when the library loads and again (store)
// when it unloads.  There is no SERIALNUMBER key in this generation.
#pragma once
#include "DiagnosticsLog.h"
#include "app/DriverApp.h"

// The driver's own [MAIN] keys (each third-generation driver defines it).
void ExchangeInstrumentSettings(bool store);

namespace hubrix::gen3 {

// Which diagnostics log the library switches on when it loads.
enum class AppLog {
  kNone,     // no Init: the driver opens its log itself, or keeps none
  kStamped,  // Init("Spectrophotometers\<model>"), time-stamped lines
  kPlain,    // Init("Spectrophotometers\<model>"), plain lines
};

class CDriverApp : public hubrix::later::CDriverApp {
 public:
  CDriverApp(const char* modelName, AppLog log);

  // The driver's ExchangeInstrumentSettings.
  void ExchangeInstrumentSettings(bool store) override;
  // The driver's keys are saved also when the module was configured to
  // profile; the port keys follow the later framework's rule.
  void Unload() override;
};

template <AppLog Log>
class CDriverAppWithLog : public CDriverApp {
 public:
  explicit CDriverAppWithLog(const char* modelName) : CDriverApp(modelName, Log) {}
};

// [MAIN] HOLD_PORT_OPEN (bHoldPortOpen); when loading also the module's
// port object's hold-open flag.
void ExchangeHoldPortOpen(CSettingsSection& main, bool store);

}  // namespace hubrix::gen3

#define HUBRIX_GEN3_DRIVER_APP(modelName, log) \
  HUBRIX_DRIVER_APP_CLASS(hubrix::gen3::CDriverAppWithLog<log>, modelName)
