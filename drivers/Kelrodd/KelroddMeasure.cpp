// The Kelrodd family's measurement (with the single-angle mode) and the
// error and warning report from the status flags.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <plat/module.h>
#include <plat/rc.h>
#include <plat/resource.h>

#include "Kelrodd.h"
#include "KelroddIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace kelrodd {
namespace {

constexpr int kTokensLookedAt = 168;
constexpr std::size_t kReplyMinimum = 72;  // a reply of this length or less is refused

// Character `i` of the raw status line.
char Raw(int i) { return g_szRawStatus[i]; }

}  // namespace

const char* MeasureCommandFor(const char* version) {
  int found = 0;
  const char* p = version != nullptr ? version : "";
  while (*p != '\0') {
    const std::size_t n = std::strcspn(p, "M.-");
    if (n > 0 && std::isdigit(static_cast<unsigned char>(p[0]))) {
      if (++found == 3) return std::strtol(p, nullptr, 10) < 32 ? "1\r" : "M";
    }
    p += n;
    if (*p != '\0') ++p;
  }
  return "1\r";  // no third number: the older firmware's command
}

int ParseMeasurement(double* values, char* statusOut, std::size_t statusSize, const char* reply) {
  int count = 0;
  int looked = 0;
  bool first = true;
  const char* p = reply;
  while (*p != '\0' && count < kValues) {
    const std::size_t n = std::strcspn(p, ",\n");
    if (n > 0) {
      const std::string token(p, n);
      if (first) {
        first = false;
        std::string line = token.substr(0, 16);
        if (line.size() > 2) line[2] = '0';
        const std::size_t keep = line.size() < statusSize ? line.size() : statusSize - 1;
        std::memcpy(statusOut, line.data(), keep);
        statusOut[keep] = '\0';
      } else {
        if (++looked > kTokensLookedAt) break;
        if (n >= 5 && n <= 15) {
          double v = LeadingDecimal(token);
          if (!(v > 0.001)) v = 0.001;  // also a value that is not a number
          values[count++] = v * 0.01;
        }
      }
    }
    p += n;
    if (*p != '\0') ++p;
  }
  return count;
}

int MeasureSample(double* data) {
  // The INI decides how many values the caller gets; read it before the
  // instrument flashes so that a bad angle costs no measurement.
  g_nOperationMode = ReadMainInt("OperationMode", g_nOperationMode);
  if (g_nOperationMode == 1) g_nSelectedAngle = ReadMainInt("SelectedAngle", g_nSelectedAngle);
  // Never more values than the caller was told of (GetAngleCount x 40): a
  // driver that announced one angle keeps giving one angle, whatever the
  // INI says by now.
  const bool singleAngle = g_nOperationMode == 1 || stComm.nAngleCount < kAngles;
  if (singleAngle && (g_nSelectedAngle < 0 || g_nSelectedAngle >= kAngles)) return RESULT_UNSUPPORTED;

  char version[kTextSize] = {};
  SendCommand("v", version, sizeof version, 1, 2500);  // its result is not used
  int result = PollStatus();
  if (result != RESULT_OK) return result;
  const char* command = MeasureCommandFor(version);
  result = SendCommand(command, 36, 45000);
  if (result != RESULT_OK) return result;

  if (std::string(g_szReply, strnlen(g_szReply, 15)) == command) return RESULT_NO_INSTRUMENT;
  if (g_szReply[0] != '1') return RESULT_NOT_CALIBRATED;
  if (std::strlen(g_szReply) <= kReplyMinimum) return RESULT_REQUEST_FAILED;

  double values[kValues] = {};
  ParseMeasurement(values, g_szRawStatus, sizeof g_szRawStatus, g_szReply);
  if (singleAngle) {
    std::memcpy(data, values + g_nSelectedAngle * kSteps, kSteps * sizeof(double));
  } else {
    std::memcpy(data, values, sizeof values);
  }
  return RESULT_OK;
}

int MeasureOperation(double* data, char* text) {
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  if (g_bPromptForSample && stComm.nSpare3 == 0) {
    MessageBoxById(IDS_PLACE_SAMPLE, MB_OK);
    g_bPromptForSample = 0;
  }
  int result;
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_NOT_CALIBRATED, MB_OK);
    result = RESULT_MEASUREMENT_HALTED;
  } else {
    result = MeasureSample(data);
    SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
    if (result == RESULT_RETRY) {
      MessageBoxById(IDS_MEASUREMENT_NOT_POSSIBLE, MB_OK);
      g_szStatusSummary[0] = 'X';
      result = RESULT_MEASUREMENT_HALTED;
    }
  }
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int ReportInstrumentErrors() {
  // Only a status line the instrument gave has flags to report.
  if (std::strlen(g_szRawStatus) != 16) return RESULT_OK;
  bool illegal = false;
  for (int i = 3; i <= 6; ++i) illegal = illegal || Raw(i) == '9';
  if (!illegal && Raw(7) == '0' && Raw(8) == '0') return RESULT_OK;

  std::string lines;
  auto add = [&lines](unsigned id) { lines += Text(id) + "\n"; };
  if (Raw(8) == '2') add(IDS_LIGHT_HIGH);
  if (Raw(8) == '1') add(IDS_LIGHT_LOW);
  if (Raw(9) == '2') add(IDS_DARK_HIGH);
  if (Raw(9) == '1') add(IDS_DARK_LOW);
  const std::string header = Text(IDS_ERROR_CONDITIONS) + "\n\n";
  if (Raw(12) == '0') {
    if (Raw(7) != '0') add(IDS_FLOATING_POINT);
    if (Raw(3) == '9') add(IDS_ILLEGAL_SPECULAR);
    if (Raw(4) == '9') add(IDS_UV_FILTER_IN_PLACE);
    if (Raw(5) == '9') add(IDS_ILLEGAL_LENS);
    if (Raw(6) == '9') add(IDS_ILLEGAL_APERTURE);
    lines += std::string(g_szRawStatus) + "\n";
    return MessageBoxText((header + lines).c_str(), MB_OK | MB_ICONERROR);
  }
  lines = Text(IDS_ZERO_CAL_WARNING) + "\n" + Text(IDS_ZERO_CAL_OPTIONS);
  return MessageBoxText((header + lines).c_str(), MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

}  // namespace kelrodd
