/*
 * Passes the caller's buffer and texts to the shared dialog with a length limit.
 */
#include "SerialNumber.h"

#include "serial/SerialNumberEntry.h"

HUBRIX_EXPORT int EnterSerialNumber(char* out, const char* instrumentName, const char* prefix) {
  return RunSerialNumberEntry(out, instrumentName, prefix, kMaxEnteredSerialNumberLength);
}
