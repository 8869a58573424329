// The Kelmor family's measurement, stored-sample download and text upload.
#include <cstring>
#include <string>
#include <string_view>

#include "Kelmor.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "serial/SerialPort.h"
#include "text/TextHelpers.h"

namespace kelmor {

namespace {

// Measurement reply: a 17-character status line and its LF, then 40 fields
// of 7 characters (" 61.96,"), one more character after every sixth.
constexpr std::size_t kFirstField = 18;
constexpr std::size_t kFieldWidth = 7;
constexpr std::size_t kNumberWidth = 6;  // "%6.2f": what the last field needs at least
// Upload texts longer than this are refused.
constexpr std::size_t kUploadLimit = 4096;

std::size_t FieldOffset(int i) {
  return kFirstField + kFieldWidth * static_cast<std::size_t>(i) + static_cast<std::size_t>(i / 6);
}

// A percent value, raised to at least 0.001, as a fraction.
double Fraction(double percent) { return (percent >= 0.001 ? percent : 0.001) * 0.01; }

}  // namespace

bool ParseMeasurement(const char* reply, double* values) {
  const std::size_t length = std::strlen(reply);
  if (length < FieldOffset(kSteps - 1) + kNumberWidth) return false;
  for (int i = 0; i < kSteps; ++i) {
    const std::size_t at = FieldOffset(i);
    const std::size_t n = length - at < kFieldWidth ? length - at : kFieldWidth;
    if (RefusedDecimal(std::string_view(reply + at, n))) return false;
    values[i] = Fraction(LeadingDecimal(std::string_view(reply + at, n)));
  }
  return true;
}

int Measure(bool remote, double* data, char* text) {
  if (data == nullptr) return RESULT_FAILED;
  const int result = remote ? SendCommand("T", 9, 32000) : SendCommand("M", 9, 15000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  const char* r = g_szReply;
  // The reply's characters are read only where it has them: a reply that
  // ends before its status line is complete is short, whatever its first
  // characters say.
  const std::string line(r, strnlen(r, kStatusLength));
  if (line.size() < kStatusLength || line.find_first_of("\r\n") != std::string::npos)
    return RESULT_REQUEST_FAILED;
  const bool calibrated = kKelvane ? r[0] == '1' && r[1] == '1' : r[0] == '1';
  if (calibrated && r[12] != 'N') {
    double values[kSteps];
    if (!ParseMeasurement(r, values)) return RESULT_REQUEST_FAILED;
    std::memcpy(data, values, sizeof values);
    CopyText(text, line.c_str());
    // 'O' fourth: the two shortest wavelengths are not measured.
    if (line.size() > 3 && line[3] == 'O') data[0] = data[1] = 0.001;
    return RESULT_OK;
  }
  CopyText(text, line.c_str());
  if (calibrated) return RESULT_FLASH_VOLTAGE_LOW;
  if (kKelvane && r[0] == '1') return RESULT_NOT_BLACK_CALIBRATED;
  return RESULT_NOT_CALIBRATED;
}

int ParseStoredSample(const char* reply, double* data, char* text) {
  const char* firstLf = std::strchr(reply, '\n');
  if (firstLf == nullptr) return RESULT_REQUEST_FAILED;
  std::string name(reply, static_cast<std::size_t>(firstLf - reply));
  if (!name.empty() && name.back() == '\r') name.pop_back();

  double values[kSteps];
  int count = 0;
  const char* p = firstLf + 1;
  while (*p != '\0' && count < kSteps) {
    const std::size_t n = std::strcspn(p, " ,\n\r\t");
    if (n > 0 && RefusedDecimal(std::string_view(p, n))) return RESULT_REQUEST_FAILED;
    if (n > 0) values[count++] = Fraction(LeadingDecimal(std::string_view(p, n)));
    p += n;
    if (*p != '\0') ++p;
  }
  if (count < kSteps) return RESULT_REQUEST_FAILED;

  // The date line (mm/dd/yy) and the time line after it; a '/' too close to
  // the start for a two-digit month is no date.
  std::string stamp;
  const char* slash = std::strchr(reply, '/');
  if (slash != nullptr && slash - reply >= 2) {
    const char* date = slash - 2;
    const std::size_t dateLength = std::strcspn(date, "\r");
    stamp = std::string(date, dateLength);
    const char* time = date + dateLength;
    if (time[0] == '\r' && time[1] == '\n') {
      time += 2;
      stamp += '\r';
      stamp += std::string(time, std::strcspn(time, "\r"));
    }
  }

  std::memcpy(data, values, sizeof values);
  SetBoundedText(g_szRawStatus, !name.empty() && name.back() == 'I' ? "1100000000000100" : "1101000000000100");
  DecodeStatus(g_szRawStatus, g_szMeasurementStatus);
  std::string out = name;
  if (!stamp.empty()) out += '\r' + stamp;
  CopyText(text, out.c_str());
  return RESULT_OK;
}

namespace {

// One stored sample: "n" (standard) or "p" (trial) and its parse.
int NextSample(const char* command, double* data, char* text) {
  if (data == nullptr) return RESULT_REQUEST_FAILED;  // the sample would be lost
  if (SendCommand(command, 23, 15000) != RESULT_OK) return RESULT_REQUEST_FAILED;
  return ParseStoredSample(g_szReply, data, text);
}

// A download or upload step with a one-line reply handed out as the text.
int ReplyStep(const char* command, char* text) {
  if (SendCommand(command, 1, 15000) != RESULT_OK) return RESULT_REQUEST_FAILED;
  CopyText(text, g_szReply);
  return RESULT_OK;
}

// Writes one piece of the upload, up to g_nAttempts times.
bool WritePiece(const char* piece) {
  for (int attempt = 0; attempt < g_nAttempts; ++attempt) {
    if (g_port.Write(piece) == RESULT_OK) {
      g_port.WaitForTransmit();
      return true;
    }
  }
  return false;
}

// "t", "s" and the caller's text, written without reading replies.
int Upload(const char* text) {
  if (text == nullptr || strnlen(text, kUploadLimit) == kUploadLimit) return RESULT_REQUEST_FAILED;
  if (EmulationInForce()) return RESULT_OK;
  g_port.Open(stComm.szPort, stComm.nBaudRate);
  int result = RESULT_OK;
  for (const char* piece : {"t", "s", text}) {
    if (!WritePiece(piece)) {
      result = RESULT_REQUEST_FAILED;
      break;
    }
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

}  // namespace

int Transfer(int operation, double* data, char* text) {
  switch (operation) {
    case 39:
      return ReplyStep("c", text);
    case 41:
      return ReplyStep("d", text);
    case 42:
    case 44:
      return NextSample("n", data, text);
    case 43:
      return NextSample("p", data, text);
    case 45:
      return SendCommand("X", 0, 15000) == RESULT_OK ? RESULT_OK : RESULT_REQUEST_FAILED;
    case 46:
      return ReplyStep("b", text);
    case 47:
      return Upload(text);
    default:
      return RESULT_OK;
  }
}

}  // namespace kelmor
