/*
 * Builds the identity, version and readiness queries on SendCommand, each judging the reply left
 * in the shared g_szReply. A successful transaction only means that a line arrived, so the text is
 * then tested for an echo and for its expected form. Every further command overwrites g_szReply,
 * so callers must take what they need before sending again.
 */
#include "instrument/LetterProtocol.h"

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MsgDlg.h"
#include "serial/SerialPort.h"

namespace {

constexpr std::size_t kIdLength = 6;
constexpr std::size_t kCallerText = 32;

bool ConnectCancelled() { return g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled(); }

}  // namespace

int QuerySixCharacterId(const char* command, std::uint32_t quietMs, std::uint32_t busyRetryMs, char* text,
                        bool storeSerial) {
  int result = SendCommand(command, 1, quietMs);
  if (result != RESULT_OK) return result;
  // Asked again only once: a second "u" has length 1 and ends as RESULT_BAD_SERIAL below.
  if (busyRetryMs != 0 && g_szReply[0] == 'u') {
    result = SendCommand(command, 1, busyRetryMs);
    if (result != RESULT_OK) return result;
  }
  // Tested before the length, or a looped-back command would be reported as a bad serial number.
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != kIdLength) return RESULT_BAD_SERIAL;
  if (text != nullptr) {
    // The seventh byte copied is the terminating NUL.
    std::memcpy(text, g_szReply, kIdLength + 1);
    static_assert(kIdLength < kCallerText);
  }
  if (storeSerial) SetBoundedText(stComm.szSerialNumber, g_szReply);
  return RESULT_OK;
}

int PollVersion(int tries, std::uint32_t quietMs, bool stopOnTimeout) {
  // Returned unchanged when `tries` is zero or less.
  int result = RESULT_RETRY;
  for (int i = 0; i < tries; ++i) {
    result = SendCommand("v", 1, quietMs);
    if (result == RESULT_OK) {
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (g_szReply[0] == 'N' || g_szReply[0] == 'u' || (g_szReply[0] != '\0' && g_szReply[1] == 'X')) {
        result = RESULT_REQUEST_FAILED;
      }
    }
    // A cancelled dialog ends the polling but keeps the last result, so the caller sees no
    // separate code for it.
    if (result == RESULT_OK || (stopOnTimeout && result == RESULT_RETRY) || ConnectCancelled()) break;
  }
  return result;
}

int WaitUntilReady(int lineCount, std::uint32_t quietMs, void (*extract)(char* reply)) {
  int result = RESULT_RETRY;
  for (int tries = 0; tries < 10; ++tries) {
    result = SendCommand("S", lineCount, quietMs);
    if (result == RESULT_OK) {
      // Runs before the checks because it rewrites g_szReply in place; echo, length and ready flag
      // are all judged on the extracted line.
      if (extract != nullptr) extract(g_szReply);
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (std::strlen(g_szReply) != 16) {
        result = RESULT_NO_STATUS;
      } else if (g_szReply[12] != '0') {
        result = RESULT_FLASH_VOLTAGE_LOW;
      } else {
        return RESULT_OK;
      }
    }
    // Also waited after the tenth failure, so giving up costs 15 s on top of the transfers.
    BusyWait(1500);
  }
  return result;
}
