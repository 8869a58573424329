// A later driver module reduced to what the framework's tests look at: its
// port object and its guard.
#include <plat/export.h>

#include <string>

#include "exports/InstrumentDescriptorEx.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

namespace {

// The module's start: the state block zeroed, then the common defaults.
struct Start {
  Start() {
    ResetLaterState();
    SetLaterDefaults("LaterTestDriver");
  }
} g_start;

}  // namespace

// The state block, for the tests to look at the fields no export reads.
HUBRIX_EXPORT const InstrumentDescriptorEx* TestStateBlock() { return &stComm; }

// One guarded transaction on the module's port, held open afterwards:
// `command` (empty: only read) and a reply ending CR LF.
HUBRIX_EXPORT int TestHeldTransact(const char* port, const char* command, char* reply, int size) {
  CCommMutexLock guard;
  g_commPort.SetPortName(port);
  g_commPort.SetHoldOpen(true);
  g_commPort.SetTerminator("\r\n");
  g_commPort.SetTimeout(200000);
  std::string text;
  const int result = g_commPort.Transact(command != nullptr ? command : "", text);
  CopyBoundedText(reply, size > 0 ? static_cast<std::size_t>(size) : 0, text.c_str());
  return result;
}
