// The manager's serial-number entry: the intercept asks the operator for the
// serial number of an instrument that cannot report one.  The dialog and
// its rule are the later-generation drivers' own (serial/SerialNumberEntry.h).
#pragma once
#include <plat/export.h>

// Exported under its plain name.  0 with a valid serial number of up to 91
// characters in `out` (at least 92 bytes; the entry field takes no more); 1 when an argument is null (nothing shown), when the
// dialog cannot be shown or when no operator is there to answer it (`out`
// then empty).
HUBRIX_EXPORT int EnterSerialNumber(char* out, const char* instrumentName, const char* prefix);
