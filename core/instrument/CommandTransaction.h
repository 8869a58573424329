// The command transaction of the first-generation instrument modules: one
// command, its reply lines, retried on time-outs.
//
//   1. The command becomes g_szLastCommand (the echo reference).
//   2. In emulation the driver's emulation hook fills the reply; no port is
//      touched.
//   3. Otherwise g_port is opened with stComm.szPort and stComm.nBaudRate
//      (a failed open makes the transfers fail, or ends the transaction with
//      2 under the driver's policy) and up to g_nAttempts
//      transfers (CSerialPort::Transact) are made, stopping at the first
//      result other than 119; the quiet time of each attempt follows the
//      driver's policy.
//   4. The port is closed unless stComm.bHoldPortOpen is set.
//   5. The last result: 119 when every attempt timed out (or none was made).
//
// Each driver sets its policy once, in its defaults routine.
#pragma once
#include <cstddef>
#include <cstdint>

struct CommandPolicy {
  // Which attempts wait the caller's quiet time; the others wait laterQuietMs.
  enum class QuietTimes {
    kFirstHalf,  // attempts below g_nAttempts / 2 (5 attempts: 2 and 3; 1 attempt: 0 and 1)
    kFirstOnly,  // the first attempt only
    kAll,        // every attempt
  };
  QuietTimes quietTimes = QuietTimes::kFirstHalf;
  std::uint32_t laterQuietMs = 2500;
  // Emulation is in force with stComm.bEmulationMode, and also
  // stComm.bShowEmulationStatus when this is set.
  bool emulationNeedsShowStatus = false;
  // A final CR before the reply's last LF is dropped as well (for a port
  // that keeps the byte before the terminator: SetTrimBeforeTerminator(0)).
  bool dropFinalCarriageReturn = false;
  // A port that cannot be opened ends the transaction at once with 2
  // (no transfer is tried); otherwise the transfers fail (119).
  bool openFailureEndsTransaction = false;
  // Fills `reply` (of `size` bytes, NUL-terminated) with the emulated answer
  // to `command` and returns the transaction's result.  Null: the reply
  // stays empty and the result is 0.
  int (*emulate)(const char* command, char* reply, std::size_t size) = nullptr;
};

// The policy of this driver module (the defaults above until set).
void SetCommandPolicy(const CommandPolicy& policy);
const CommandPolicy& GetCommandPolicy();

// The quiet time of attempt `attempt` (from 0) of `attempts`.
std::uint32_t AttemptQuietTime(const CommandPolicy& policy, int attempt, int attempts,
                               std::uint32_t callerQuietMs);

// True when the transaction answers from the emulation.
bool EmulationInForce();

// The transaction into a reply buffer of `size` bytes (zero-filled by the
// caller beforehand).  `lineCount` reply lines, `quietMs` the caller's quiet
// time between bytes.
int SendCommand(const char* command, char* reply, std::size_t size, int lineCount,
                std::uint32_t quietMs);
// The same into the shared reply buffer g_szReply (ReplyBufferSize() bytes).
int SendCommand(const char* command, int lineCount, std::uint32_t quietMs);

// True when the reply begins with the first character of the last command
// sent: the line looped the command back and no instrument answered.
bool IsEcho(const char* reply);
