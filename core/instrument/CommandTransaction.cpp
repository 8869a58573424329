/*
 * Carries one command to the instrument and its reply back, over g_port or from the policy's
 * emulation hook. The policy and the last command are module-wide state: the policy picks the path
 * and the quiet times, and the last command is what IsEcho later compares a reply with. The echo
 * test therefore holds only until the next SendCommand.
 */
#include "instrument/CommandTransaction.h"

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "serial/SerialPort.h"

namespace {

CommandPolicy g_policy;

// Cuts a command that is too long for g_szLastCommand and always terminates it; IsEcho needs only
// the first character.
void RememberCommand(const char* command) {
  const std::size_t n = strnlen(command, sizeof g_szLastCommand - 1);
  std::memcpy(g_szLastCommand, command, n);
  g_szLastCommand[n] = '\0';
}

void DropFinalCarriageReturn(char* reply) {
  const std::size_t n = std::strlen(reply);
  if (n > 0 && reply[n - 1] == '\r') reply[n - 1] = '\0';
}

}  // namespace

void SetCommandPolicy(const CommandPolicy& policy) { g_policy = policy; }
const CommandPolicy& GetCommandPolicy() { return g_policy; }

std::uint32_t AttemptQuietTime(const CommandPolicy& policy, int attempt, int attempts,
                               std::uint32_t callerQuietMs) {
  switch (policy.quietTimes) {
    case CommandPolicy::QuietTimes::kAll:
      return callerQuietMs;
    case CommandPolicy::QuietTimes::kFirstOnly:
      return attempt == 0 ? callerQuietMs : policy.laterQuietMs;
    case CommandPolicy::QuietTimes::kFirstHalf:
      break;
  }
  // Integer division rounds down: of 3 attempts only the first (0 < 1) gets the caller's time, and
  // a single attempt gets laterQuietMs.
  return attempt < attempts / 2 ? callerQuietMs : policy.laterQuietMs;
}

bool EmulationInForce() {
  if (!stComm.bEmulationMode) return false;
  return !g_policy.emulationNeedsShowStatus || stComm.bShowEmulationStatus;
}

int SendCommand(const char* command, char* reply, std::size_t size, int lineCount,
                std::uint32_t quietMs) {
  if (command == nullptr) command = "";
  RememberCommand(command);
  // Checked after the command is remembered, so even a refused call changes the echo reference.
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  if (EmulationInForce()) {
    // Emptied first, so a hook that writes nothing still leaves a valid string.
    reply[0] = '\0';
    return g_policy.emulate != nullptr ? g_policy.emulate(command, reply, size) : RESULT_OK;
  }
  // A failed open fails the transfers, or ends the transaction here.
  if (g_port.Open(stComm.szPort, stComm.nBaudRate) != RESULT_OK && g_policy.openFailureEndsTransaction)
    return RESULT_NO_RESPONSE;
  // Stands as the result when g_nAttempts is zero or negative and the loop never runs.
  int result = RESULT_RETRY;
  const int attempts = g_nAttempts;
  for (int i = 0; i < attempts; ++i) {
    result = g_port.Transact(command, reply, size, lineCount,
                             AttemptQuietTime(g_policy, i, attempts, quietMs));
    // Only a time-out is worth repeating; any other result, success or failure, is final.
    if (result != RESULT_RETRY) break;
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  if (result == RESULT_OK && g_policy.dropFinalCarriageReturn) DropFinalCarriageReturn(reply);
  return result;
}

int SendCommand(const char* command, int lineCount, std::uint32_t quietMs) {
  return SendCommand(command, g_szReply, ReplyBufferSize(), lineCount, quietMs);
}

// An empty reply is no echo, and after an empty command nothing is.
bool IsEcho(const char* reply) {
  return reply != nullptr && reply[0] != '\0' && reply[0] == g_szLastCommand[0];
}
