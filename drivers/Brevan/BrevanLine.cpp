// The exchanges on the line.  The instrument ends every reply with CR LF and
// its prompt '>'; status bytes and energy blocks are binary, so they are
// taken by count (a NUL or a '>' among them is data) and only then is the
// rest read up to the prompt.
#include <algorithm>
#include <cstring>

#include "Brevan.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "serial/FirstByteWait.h"
#include "serial/SerialPort.h"

namespace brevan {

LineReply g_lastReply;

namespace {

// Room for what may stand between a status byte and the prompt; a longer
// tail is cut (the reply then counts as too long).
constexpr std::size_t kTailSize = 64;

void RememberCommand(const std::string& command) {
  const std::size_t n = std::min(command.size(), sizeof g_szLastCommand - 1);
  std::memcpy(g_szLastCommand, command.data(), n);
  g_szLastCommand[n] = '\0';
}

// Reads up to and through the prompt and appends what came before its
// CR LF to the reply.
int ReadThroughPrompt(std::uint32_t quietMs) {
  char tail[kTailSize] = {};
  const int result = g_port.ReadLines(tail, sizeof tail, 1, quietMs);
  if (result == RESULT_NO_RESPONSE) return result;
  // RESULT_REQUEST_FAILED: more than fits; what was read shows the length.
  g_lastReply.bytes += tail;
  return RESULT_OK;
}

// One command with up to g_nAttempts transfers on the port; `read` reads one
// reply into g_lastReply and returns 0, 2 (nothing in the quiet time) or
// another failure.
template <class Read>
int Exchange(const std::string& command, std::uint32_t quietMs, Read read) {
  RememberCommand(command);
  g_lastReply.bytes.clear();
  if (Emulating()) {
    EmulateReply(command);
    return RESULT_OK;
  }
  g_port.Open(stComm.szPort, stComm.nBaudRate);  // a failed open fails the transfers
  int result = RESULT_RETRY;
  for (int i = 0; i < g_nAttempts; ++i) {
    g_lastReply.bytes.clear();
    result = g_port.Write(command.data(), command.size());
    if (result == RESULT_OK) {
      g_port.WaitForTransmit();
      result = read(quietMs);
    }
    if (result == RESULT_NO_RESPONSE) result = RESULT_RETRY;
    if (result != RESULT_RETRY) break;
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  if (result != RESULT_OK) g_lastReply.bytes.clear();
  return result;
}

}  // namespace

int ExchangeLine(const char* command, std::uint32_t quietMs) {
  return Exchange(command, quietMs, [](std::uint32_t quiet) {
    ClearReply();
    const int result = g_port.ReadLines(g_szReply, ReplyBufferSize(), 1, quiet);
    if (result == RESULT_OK) g_lastReply.bytes = g_szReply;
    return result;
  });
}

int ExchangeStatus(const std::string& command, std::uint32_t quietMs) {
  return Exchange(command, quietMs, [](std::uint32_t quiet) {
    char status = 0;
    const int result = g_port.ReadBytes(&status, 1, quiet);
    if (result != RESULT_OK) return result;
    g_lastReply.bytes.assign(1, status);
    return ReadThroughPrompt(quiet);
  });
}

namespace {

// Reads `count` bytes by count: the first within the quiet time (waiting in
// the kernel through the instrument's read-out), then the rest in pieces,
// sleeping through each piece's line time instead of asking the queue every
// millisecond while the block comes in.
int ReadBlockBytes(char* buffer, std::size_t count, std::uint32_t quietMs) {
  constexpr std::size_t kPiece = 256;
  const double msPerByte = 10000.0 / std::max(stComm.nBaudRate, 300);
  int result = ReadFirstByte(g_port, buffer, quietMs);
  for (std::size_t got = 1; result == RESULT_OK && got < count;) {
    const std::size_t piece = std::min(count - got, kPiece);
    BusyWait(static_cast<std::uint32_t>(static_cast<double>(piece) * msPerByte));
    result = g_port.ReadBytes(buffer + got, piece, quietMs);
    got += piece;
  }
  return result;
}

}  // namespace

int ExchangeBlock(std::uint32_t quietMs) {
  const int result = Exchange("D", quietMs, [](std::uint32_t quiet) {
    ClearReply();
    const int read = ReadBlockBytes(g_szReply, kBlockBytes, quiet);
    if (read != RESULT_OK) return read;
    g_lastReply.bytes.assign(g_szReply, kBlockBytes);
    const int prompt = ReadThroughPrompt(quiet);
    g_lastReply.bytes.resize(kBlockBytes);  // the block; nothing else belongs to it
    return prompt;
  });
  // An emulated block may be missing; a block that is not whole is no reply.
  if (result == RESULT_OK && g_lastReply.bytes.size() != kBlockBytes) return RESULT_RETRY;
  return result;
}

int SendWithPayload(int offset) {
  std::string command = "M";
  command += static_cast<char>(offset & 0xFF);
  command += static_cast<char>((offset >> 8) & 0xFF);
  RememberCommand(command);
  if (Emulating()) return RESULT_OK;
  g_port.Open(stComm.szPort, stComm.nBaudRate);
  int result = RESULT_REQUEST_FAILED;
  for (int i = 0; i < g_nAttempts; ++i) {
    result = g_port.Write(command.data(), command.size());
    if (result == RESULT_OK) {
      g_port.WaitForTransmit();
      break;
    }
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

}  // namespace brevan
