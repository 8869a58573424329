// Exchanges the first-generation one-letter protocols share (the Kelrodd and
// Kelmor families): a six-character identity reply, polling the firmware
// version until it answers sensibly, and waiting until the status line says
// the instrument is ready.  (The port probe: serial/PortRoutines.h.)
#pragma once
#include <cstdint>

// `command` (one reply line, `quietMs`): a reply 'u' (busy) is asked once
// more with `busyRetryMs` (0: not asked again); an echo gives 110, a reply
// of other than six characters 112; otherwise the reply goes to `text` (null:
// nowhere; callers pass at least 32 bytes) and, with `storeSerial`, to
// szSerialNumber.  A failed transaction is returned as it is.
int QuerySixCharacterId(const char* command, std::uint32_t quietMs, std::uint32_t busyRetryMs, char* text,
                        bool storeSerial);

// "v" (one line, `quietMs`) up to `tries` times: an echo gives 110, a reply
// beginning 'N' or 'u' or whose second character is 'X' gives 111.  Stops at
// 0, when the connect dialog was cancelled, and with `stopOnTimeout` at 119.
// Returns the last result.
int PollVersion(int tries, std::uint32_t quietMs, bool stopOnTimeout);

// "S" (`lineCount` lines, `quietMs`) up to ten times, 1500 ms apart, until the
// 16-character status line has '0' at character 12 (ready): 0.  Otherwise
// the last result: the transaction's failure, 110 for an echo, 102 for a
// line of another length, 118 for another character 12.  `extract` (may be
// null) turns the reply into the status line first.
int WaitUntilReady(int lineCount, std::uint32_t quietMs, void (*extract)(char* reply));
