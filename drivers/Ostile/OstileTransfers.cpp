// The Ostile's sample memory (stored samples read back) and the texts sent
// to it (work-list name and items, sample texts).
#include <algorithm>
#include <cstring>
#include <string>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/serial.h>

#include "Ostile.h"
#include "angles/AngleModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "serial/SerialPort.h"

namespace am = hubrix::angles;

namespace {

constexpr std::size_t kTextMax = am::kTextSize - 1;  // the 32 bytes callers provide
constexpr std::uint32_t kCharacterSpacingMs = 4;
constexpr std::uint32_t kSlowCharacterMs = 5000;

// The date and time of a stored sample: the date starts two characters
// before the first '/' and runs to its CR; the time is the next line.
// Empty when there is no '/' or it comes too early for a date before it.
std::string DateAndTime(const char* reply) {
  const char* slash = std::strchr(reply, '/');
  if (slash == nullptr || slash - reply < 2) return {};
  const char* date = slash - 2;
  const std::size_t dateLength = std::strcspn(date, "\r");
  std::string text(date, dateLength);
  text += '\r';
  const char* after = date + dateLength;
  if (*after == '\r' && after[1] != '\0') {
    const char* time = after + 2;  // past the CR and the character after it
    text.append(time, std::strcspn(time, "\r"));
  }
  return text;
}

}  // namespace

int ParseStoredSample(double* data, char* text, const char* reply) {
  const char* lf = std::strchr(reply, '\n');
  double values[am::kValues] = {};
  int count = 0;
  if (lf != nullptr) {
    const char* p = lf + 1;
    static constexpr char kSeparators[] = " ,\n\r\t";
    while (*p != '\0' && count < am::kValues) {
      p += std::strspn(p, kSeparators);
      const std::size_t n = std::strcspn(p, kSeparators);
      if (n == 0) break;
      const std::string token(p, n);
      if (RefusedDecimal(token)) return RESULT_REQUEST_FAILED;  // nan, inf or out of range
      double v = plat::ReadDecimal(token).value_or(0.0);
      if (!(v > 0.001)) v = 0.001;  // also a token that is not a number
      values[count++] = v * 0.01;
      p += n;
    }
  }
  if (count < am::kValues) return RESULT_REQUEST_FAILED;  // nothing of a short reply is kept

  // The chosen angles only: never more than the caller was told of.
  am::AngleChoice choice;
  if (am::ChooseAngles(true, choice) != RESULT_OK) return RESULT_UNSUPPORTED;
  am::CopyChosenAngles(choice, values, data);

  std::string out(reply, lf != nullptr ? static_cast<std::size_t>(lf - reply) : std::strlen(reply));
  const std::string date = DateAndTime(reply);
  if (!date.empty()) out += "\r          \r" + date;
  CopyBoundedText(text, kTextMax + 1, out.c_str());
  std::strcpy(g_szRawStatus, "1101000000000000");
  SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
  return RESULT_OK;
}

int SendText(char letter, const char* text) {
  const char command[2] = {letter, '\0'};
  SetBoundedText(g_szLastCommand, command);
  if (EmulationInForce() || text == nullptr) return RESULT_REQUEST_FAILED;
  if (g_port.Open(stComm.szPort, stComm.nBaudRate) != RESULT_OK || !g_port.IsOpen()) return RESULT_REQUEST_FAILED;
  int result = RESULT_OK;
  const std::string bytes = std::string(1, letter) + text;
  for (char c : bytes) {
    // Straight to the device: a command write would first purge what the
    // line has not taken yet, and with it the characters before.
    const std::uint32_t start = plat::TickCount();
    plat::DWORD written = 0;
    plat::serial::Port* device = g_port.Device();
    if (device == nullptr || !device->Write(&c, 1, &written) || written != 1 ||
        g_port.WaitForTransmit() != RESULT_OK) {
      result = RESULT_REQUEST_FAILED;
      break;
    }
    if (plat::TickCount() - start > kSlowCharacterMs) {
      result = RESULT_NO_RESPONSE;
      break;
    }
    BusyWait(kCharacterSpacingMs);
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}
