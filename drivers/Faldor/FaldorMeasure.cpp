// The Faldor family's measurement: the display parameter around "MES", the
// spectrum onto the 40-value grid, and the remote measurement "SES".
#include <cstdlib>
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Faldor.h"
#include "FaldorIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/CallerText.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "text/TextHelpers.h"

namespace faldor {

namespace {

constexpr int kDataLines = 34;            // Faldane: a status line and 33 values
constexpr int kFaldorValues = 31;         // 400 nm to 700 nm
constexpr int kFaldaneValues = 33;        // 380 nm to 700 nm
constexpr double kUnmeasured = 0.00001;   // what a value no measurement gives starts as
constexpr int kDisplayForMeasuring = 5;

double Fraction(const std::string& token) {
  const double percent = LeadingDecimal(token);
  return (percent >= 0.001 ? percent : 0.001) * 0.01;
}

// Splits `text` at any of `separators` into non-empty tokens.
template <class Fn>
void ForEachToken(const char* text, const char* separators, Fn fn) {
  const char* p = text;
  while (*p != '\0') {
    const std::size_t n = std::strcspn(p, separators);
    if (n > 0 && !fn(std::string(p, n))) return;
    p += n;
    if (*p != '\0') ++p;
  }
}

bool ErrorOrWarning(const char* reply) { return reply[0] == 'E' || reply[0] == 'W'; }

// The data command's reply, checked; the values parsed into `values`.
int DataReply(const char* command, char* text, double* values, bool remote) {
  const int lines = kFaldane ? kDataLines : 1;
  const int result = Command(command, lines, 25000);
  if (result != RESULT_OK) return result;
  const char* r = g_szReply;
  const std::size_t length = std::strlen(r);
  const bool flashLow = length > 12 && r[12] == 'N';
  if (remote) {
    if (IsEcho(r)) return RESULT_NO_INSTRUMENT;
    if (r[0] != '1' || flashLow) {
      CopyText(text, r);
      return r[0] == '1' ? RESULT_FLASH_VOLTAGE_LOW : RESULT_NOT_CALIBRATED;
    }
  } else {
    if (ErrorOrWarning(r)) return RESULT_REQUEST_FAILED;
    if (flashLow) return RESULT_FLASH_VOLTAGE_LOW;
  }
  const bool parsed = kFaldane ? ParseFaldaneSpectrum(r, text, values) : ParseFaldorSpectrum(r, text, values);
  return parsed ? RESULT_OK : RESULT_REQUEST_FAILED;
}

}  // namespace

bool ParseFaldorSpectrum(const char* reply, const char* text, double* values) {
  double v[kSteps];
  for (double& x : v) x = kUnmeasured;
  int index = 4;  // 400 nm
  bool first = true;
  bool refused = false;
  ForEachToken(reply, " ,\n\t", [&](const std::string& token) {
    if (first) {  // the reply's code
      first = false;
      return true;
    }
    if (RefusedDecimal(token)) return !(refused = true);
    v[index++] = Fraction(token);
    return index <= 35;
  });
  if (refused || index - 4 < kFaldorValues) return false;
  ExtrapolateSpectrum(v, 4, 4, 0);
  ExtrapolateSpectrum(v, 34, 5, 1);
  if (CallerTextChar(text, 3) == 'O') {
    for (int i = 0; i < 4; ++i) v[i] = kUnmeasured;
  }
  std::memcpy(values, v, sizeof v);
  return true;
}

bool ParseFaldaneSpectrum(const char* reply, const char* text, double* values) {
  const char* data = std::strchr(reply, '\r');  // after the status line
  if (data == nullptr) return false;
  double v[kSteps] = {};
  int index = 2;  // 380 nm
  bool refused = false;
  ForEachToken(data + 1, "\r\n ,\t", [&](const std::string& token) {
    if (RefusedDecimal(token)) return !(refused = true);
    v[index++] = Fraction(token);
    return index <= 34;
  });
  if (refused || index - 2 < kFaldaneValues) return false;
  // The ends the instrument does not measure take its nearest value: 360 and
  // 370 nm that of 380 nm, 710 to 750 nm that of 700 nm.
  //
  // The older fixed rule of this conversion, "values 18 and 19 equal value
  // 17", is not applied.  It belongs to a reply that ends at value 19 (its
  // last two points filled from the one before); this instrument's reply
  // covers 380 to 700 nm in 10 nm steps, so on the 40-value grid from 360 nm
  // values 18 and 19 are the measured 540 and 550 nm, and copying 530 nm
  // over them would flatten the middle of every spectrum.  The measured
  // values are kept.
  v[0] = v[1] = v[2];
  for (int i = 35; i < kSteps; ++i) v[i] = v[34];
  if (CallerTextChar(text, 3) == 'O') v[0] = v[1] = 0.001;
  std::memcpy(values, v, sizeof v);
  return true;
}

int RemoteMeasurement(double* data, char* text) {
  if (data == nullptr) return RESULT_FAILED;
  double values[kSteps];
  const int result = DataReply("SES\r", text, values, true);
  if (result == RESULT_OK) std::memcpy(data, values, sizeof values);
  return result;
}

namespace {

// "MES" and the status after it; `values` hold the spectrum on success.
int MeasureSpectrum(char* text, double* values) {
  int result = DataReply("MES\r", text, values, false);
  if (result != RESULT_OK) return result;
  return StatusAfterCommand();
}

// Faldor measures with the display on 5 and puts the operator's display back.
int MeasureWithDisplay(char* text, double* values) {
  int result = ReadParameters();
  if (result != RESULT_OK) return result;
  const ParameterBlock before = g_parameters;
  const bool changed = before.display != kDisplayForMeasuring;
  if (changed) {
    ParameterBlock measuring = before;
    measuring.display = kDisplayForMeasuring;
    result = WriteParameters(measuring);
    if (result != RESULT_OK) return result;
  }
  result = MeasureSpectrum(text, values);
  if (changed) {
    ParameterBlock restored = g_parameters;
    restored.display = before.display;
    WriteParameters(restored);
  }
  return result;
}

}  // namespace

int MeasureOperation(double* data, char* text) {
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  if constexpr (kFaldor) QueryStatus();
  if (g_bPromptForSample && stComm.nSpare3 == 0) {
    MessageBoxById(IDS_PLACE_SAMPLE, MB_OK);
    g_bPromptForSample = 0;
  }
  const bool notCalibrated = kFaldane ? g_szStatusSummary[0] == 'X'
                                      : g_szRawStatus[0] == '9' || g_szRawStatus[1] == '9';
  if (notCalibrated) {
    MessageBoxById(IDS_NOT_CALIBRATED, MB_OK);
    CopyText(text, g_szMeasurementStatus);
    // 116 "The measurement has been halted.": refused while not calibrated;
    // nothing was measured and the caller's array is left as it was.
    return RESULT_MEASUREMENT_HALTED;
  }
  double values[kSteps];
  const int result = kFaldor ? MeasureWithDisplay(text, values) : MeasureSpectrum(text, values);
  SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  if (result == RESULT_OK) std::memcpy(data, values, sizeof values);
  return result;
}

}  // namespace faldor
