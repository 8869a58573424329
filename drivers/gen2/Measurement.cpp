// Measurement and calibration: the black and white steps with their
// prompts, the record rotation, and the correction of every measured value
// with the ratio of the factory white-tile values to the instrument's own.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <plat/rc.h>

#include "Gen2.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/MessageBox.h"
#include "res/Gen2TextIds.h"

namespace gen2 {
namespace {

// The record used last when no record was free.
int g_rotation = 0;

// Floor for a measured percentage: a zero or negative reading still gives a small positive result.
constexpr double kLowestPercent = 0.001;

bool FactoryTableValid() {
  const Hooks& h = CurrentHooks();
  return h.factoryTableValid != nullptr && h.factoryTableValid();
}

}  // namespace

void ResetMeasurementState() { g_rotation = 0; }
int RotationCounter() { return g_rotation; }
void SetRotationCounter(int counter) { g_rotation = counter; }

int CheckReady() { return 0; }

// Prefers a free record; otherwise steps the rotation so that successive calibrations do not keep
// overwriting the same one. With n = 3 and the counter at 0, successive calls give 1, 2, 0. When n
// is 0 the counter stays at 0, which also avoids a modulo by zero.
int CalibrationRecordToUse() {
  const int free = FindFreeCalibrationRecord();
  if (free >= 0) return free;
  const int n = HighestRecordIndex();
  g_rotation = n > 0 ? (g_rotation + 1) % n : 0;
  return g_rotation;
}

// With the UV position at 1 the first four values are replaced by the floor, whatever was
// measured; at other positions the data stays as it is.
int AdjustUVChannels(double* data) {
  if (data != nullptr && stComm.nUVPosition == 1) std::fill(data, data + 4, kLowestPercent);
  return 0;
}

// Scales each value by factory over instrument white and turns percent into a fraction: a reading
// of 50 with an instrument white of 80 and a factory white of 84 gives 50 * 0.01 / 80 * 84 =
// 0.525. Results are built in a local array, so a failure leaves the caller's data unchanged. A
// null data still checks the reply and decodes its status.
int ParseSpectrum(double* data, const std::string& reply) {
  double v[kWhiteValueCount];
  if (!ParseReplyValues(reply, v)) return 111;
  const Hooks& h = CurrentHooks();
  double eprom[kWhiteValueCount];
  double factory[kWhiteValueCount];
  // Tables that cannot correct the values leave the caller's array alone.
  if (h.instrumentTable == nullptr || !h.instrumentTable(eprom) || h.factoryTable == nullptr) return 111;
  h.factoryTable(stComm.nSpecularComponent == 1 ? 1 : 0, factory);
  double out[kWhiteValueCount];
  for (int i = 0; i < kWhiteValueCount; ++i) out[i] = std::max(v[i], kLowestPercent) * 0.01 / eprom[i] * factory[i];
  if (data != nullptr) std::copy(out, out + kWhiteValueCount, data);
  DecodeStatus(reply.c_str(), g_szMeasurementStatus);
  return 0;
}

// Two flashes on record 3 send "M2@3" with a time-out of 2000 * 2 + 15000 = 19000 ms. The status
// handed back is the one Transact decoded from this same reply.
int SendMeasureCommand(char* status, double* data) {
  const int record = FindCalibrationRecord();
  if (record < 0) return 111;
  char command[32];
  std::snprintf(command, sizeof command, "M%d@%d", g_nMeasurementFlashCount, record);
  std::string reply;
  int result = Transact(command, reply, FlashTimeoutMs(g_nMeasurementFlashCount));
  if (result != 0) return result;
  result = ParseSpectrum(data, reply);
  if (result != 0) return result;
  if (status != nullptr) std::strcpy(status, g_szInstrumentStatus);
  return 0;
}

// Returns 0 at once when a record fits the current setting, otherwise asks and calibrates;
// declining gives 111. The flag is set only when a calibration ran here and succeeded.
int EnsureCalibrated(int* calibratedNow) {
  if (calibratedNow != nullptr) *calibratedNow = 0;
  ReadCalibrationTable();
  if (FindCalibrationRecord() >= 0) return 0;
  if (MessageBoxText("The spectrophotometer is not calibrated for this setting.  Would you like to calibrate the "
                     "spectrophotometer?",
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 111;
  const int result = CalibrateBlackAndWhite(g_szCalibrationStatus);
  if (result == 0 && calibratedNow != nullptr) *calibratedNow = 1;
  return result;
}

int MeasureSpectrum(double* data, char* status) {
  CheckReady();
  // An invalid factory table is reported, but the measurement goes on.
  if (!FactoryTableValid() && CurrentHooks().reportInvalid != nullptr) CurrentHooks().reportInvalid();
  int calibratedNow = 0;
  const int result = EnsureCalibrated(&calibratedNow);
  if (result != 0) return result;
  // After a calibration the white tile was the last thing placed, so the operator must swap in the
  // sample before the flash.
  if (calibratedNow != 0) MessageBoxById(IDS_PLACE_SAMPLE, MB_OK | MB_ICONINFORMATION);
  ReadStatus(StatusRecord);
  char scratch[8];
  DecodeStatus(StatusRecord, scratch);
  if (scratch[0] == 'X') {
    MessageBoxById(IDS_NOT_CALIBRATED, MB_OK | MB_ICONEXCLAMATION);
    return 116;
  }
  return SendMeasureCommand(status, data);
}

// Repeats prompt and command until the step succeeds or the operator cancels, so the result is
// only 0 or 100. A transaction error is not returned; it becomes the text of the next prompt.
int RunCalibrationStep(unsigned promptId, const char* command, int timeoutMs) {
  unsigned text = promptId;
  for (;;) {
    // The first prompt proceeds on Enter; a retry waits for the operator
    // and, unattended, gives up.
    const unsigned defaults = text == promptId ? 0u : MB_DEFBUTTON2;
    if (MessageBoxById(text, MB_OKCANCEL | MB_ICONINFORMATION | defaults) != IDOK) return 100;
    CheckReady();
    std::string reply;
    const int result = Transact(command, reply, timeoutMs);
    // The exchange itself worked, but an E at position 8 of the status record marks the step as
    // failed.
    if (result == 0 && reply.size() > 8 && reply[8] == 'E') {
      text = command[0] == 'W' ? IDS_WHITE_FAILED : IDS_BLACK_FAILED;
      continue;
    }
    if (result == 0) return 0;  // the transaction decoded the status record
    text = IDS_COMMUNICATIONS_FAILED;
  }
}

// A negative record means choose one here. Flash count 40, reflectance and record 2 give "B40R2",
// with a time-out of 17040 ms.
int CalibrateBlack(int record, char* /*status*/) {
  if (record < 0) record = CalibrationRecordToUse();
  char command[32];
  std::snprintf(command, sizeof command, "B%d%c%d", g_nBlackFlashCount, g_bReflectanceCalibration == 1 ? 'R' : 'T',
                record);
  return RunCalibrationStep(IDS_PLACE_BLACK_TILE, command, BlackTimeoutMs(g_nBlackFlashCount));
}

// The command carries no record number. On success Transact itself passes the white values to the
// whiteTable hook, so nothing is stored here.
int CalibrateWhite(int /*record*/, char* /*status*/) {
  char command[32];
  std::snprintf(command, sizeof command, "W%d%cE", g_nWhiteFlashCount, g_bReflectanceCalibration == 1 ? 'R' : 'T');
  return RunCalibrationStep(IDS_PLACE_WHITE_TILE, command, FlashTimeoutMs(g_nWhiteFlashCount));
}

// White runs only after black succeeded, and the expiration restarts only when both did.
int CalibrateBlackAndWhite(char* status) {
  const int record = CalibrationRecordToUse();
  int result = CalibrateBlack(record, status);
  if (result == 0) result = CalibrateWhite(record, status);
  // The new record is read before the status is decoded against the table.
  ReadCalibrationTable();
  if (result == 0) {
    TheCalibrationExpiration().Restart();
    RefreshStatus();
    // The pointer check avoids a strcpy of the buffer onto itself, which is undefined.
    if (status != nullptr && status != g_szInstrumentStatus) std::strcpy(status, g_szInstrumentStatus);
  }
  return result;
}

}  // namespace gen2
