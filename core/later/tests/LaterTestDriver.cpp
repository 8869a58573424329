// A later driver module reduced to what the framework's tests look at: its
// port object and its guard.
#include <plat/export.h>

#include <string>

#include "app/DriverApp.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

HUBRIX_LATER_DRIVER_APP("LaterTestDriver");

void SetDriverDefaults() { SetLaterDefaults("LaterTestDriver"); }

// One transaction on the module's port as the settings left it.
HUBRIX_EXPORT int TestTransact(const char* port, const char* command) {
  DriverCommPort().SetPortName(port);
  DriverCommPort().SetTerminator("\r\n");
  DriverCommPort().SetTimeout(200000);
  std::string text;
  return DriverCommPort().Transact(command != nullptr ? command : "", text);
}

// One guarded transaction on the module's port, held open afterwards:
// `command` (empty: only read) and a reply ending CR LF.
HUBRIX_EXPORT int TestHeldTransact(const char* port, const char* command, char* reply, int size) {
  CCommMutexLock guard;
  DriverCommPort().SetPortName(port);
  DriverCommPort().SetHoldOpen(true);
  DriverCommPort().SetTerminator("\r\n");
  DriverCommPort().SetTimeout(200000);
  std::string text;
  const int result = DriverCommPort().Transact(command != nullptr ? command : "", text);
  CopyBoundedText(reply, size > 0 ? static_cast<std::size_t>(size) : 0, text.c_str());
  return result;
}
