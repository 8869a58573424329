// ReadHead: the operation codes of the driver API mapped onto the
// second-generation protocol.
#include <cstring>

#include "Gen2.h"
#include "Line.h"
#include "exports/DriverCodes.h"
#include "serial/DriverPort.h"

namespace gen2 {
namespace {

// The copy has no length limit, so the caller's buffer must hold the whole status and its
// terminator. A null `text` means the caller does not want it.
void CopyStatus(char* text, const char* status) {
  if (text != nullptr) std::strcpy(text, status);
}

// Operations that do nothing here but report how the connection went.
bool ReportsConnection(int op) {
  switch (op) {
    case 24: case 27: case 30: case 31: case 34: case 35: case 37: case 38: case 39:
    case 90: case 112:
      return true;
    default:
      return (op >= 41 && op <= 48) || (op >= 51 && op <= 63) || (op >= 76 && op <= 82) || (op >= 84 && op <= 88);
  }
}

// Operations 4 and 5: transmission (flag 0) or reflectance (flag 1).
int SelectMode(int flag, char* text) {
  int result = 0;
  // With a connection, the flag is stored before the status is refreshed, and the calibration
  // status then follows the instrument status even when the read fails; the result carries the
  // failure. Without one, only the stored mode changes: flag 0 gives `nMode` 1, flag 1 gives 0.
  if (stComm.bCommunications != 0) {
    g_bReflectanceCalibration = flag;
    result = RefreshStatus();
    std::strcpy(g_szCalibrationStatus, g_szInstrumentStatus);
  } else {
    stComm.nMode = flag == 0 ? 1 : 0;
  }
  CopyStatus(text, g_szCalibrationStatus);
  return result;
}

int Operate(CDriverInterface& driver, int op, double* data, int* argument, char* text, int connection) {
  switch (op) {
    case 0:
      // An open connection is answered from the stored serial number, without any traffic on the
      // line.
      if (g_bConnected != 0) {
        CopyStatus(text, stComm.szSerialNumber);
        return 0;
      }
      return driver.Connect(text);
    case 1:
      return 0;
    case 2: case 20: case 89: {
      const int result = RefreshStatus();
      CopyStatus(text, g_szInstrumentStatus);
      return result;
    }
    // Unlike operations 2, 20 and 89, this returns the status decoded last and does not ask the
    // instrument again.
    case 3:
      CopyStatus(text, g_szInstrumentStatus);
      return 0;
    case 4:
      return SelectMode(0, text);
    case 5:
      return SelectMode(1, text);
    case 6: {
      CheckReady();
      const int result = CalibrateBlackAndWhite(g_szCalibrationStatus);
      CopyStatus(text, g_szCalibrationStatus);
      return result;
    }
    case 7: {
      CheckReady();
      // Cleared before the calibration starts, so that it runs for transmission; operation 6 keeps
      // whichever mode was selected last.
      g_bReflectanceCalibration = 0;
      const int result = CalibrateBlackAndWhite(g_szCalibrationStatus);
      CopyStatus(text, g_szInstrumentStatus);
      return result;
    }
    case 8:
      // Checked first, so that a call without a buffer does not start anything on the instrument.
      if (data == nullptr) return RESULT_UNSUPPORTED;
      CheckReady();
      return MeasureSpectrum(data, text);
    case 19:
      // An emulated close keeps the real instrument's optics in [MAIN].
      LeaveEmulatedTables();
      SaveSetupSetting();
      SaveFlashCounts();
      stComm.bCommunications = 0;
      DriverCommPort().Close();
      return 0;
    case 21:
      // Operations 21, 23 and 26 judge the status word the caller passes in, not the stored one.
      // Here "BTIIL" gives 1 and "CRIIL" gives 0; testing `text[0]` first keeps an empty string
      // from being read past its end.
      return text != nullptr && text[0] != '\0' && text[1] == 'T' ? 1 : 0;
    case 22:
      CheckReady();
      return CalibrateBlack(FindFreeCalibrationRecord(), g_szCalibrationStatus);
    case 23:
      return text != nullptr && text[0] == 'X' ? 100 : 0;
    case 26:
      return text != nullptr && std::strlen(text) > 3 && text[3] == 'E' ? 1 : 0;
    case 29:
      return ColdReset();
    case 32:
      return CheckConnection();
    case 49: case 50: {
      const int result = op == 49 ? SetSpecularIncluded() : SetSpecularExcluded();
      CopyStatus(text, g_szInstrumentStatus);
      return result;
    }
    case 67: case 68: case 72: case 73: case 71: {
      // The operation numbers do not follow the filter order: 71 stands last and selects index 4,
      // while 72 and 73 select 2 and 3.
      const int index = op == 67 ? 0 : op == 68 ? 1 : op == 72 ? 2 : op == 73 ? 3 : 4;
      const int result = SelectUVFilter(index);
      CopyStatus(text, g_szInstrumentStatus);
      return result;
    }
    case 106:
      if (text == nullptr) return RESULT_UNSUPPORTED;
      // Each count takes one character, so counts must stay within one digit: 3, 1 and 2 give
      // "312". The buffer needs room for four characters.
      text[0] = static_cast<char>('0' + g_nMeasurementFlashCount);
      text[1] = static_cast<char>('0' + g_nWhiteFlashCount);
      text[2] = static_cast<char>('0' + g_nBlackFlashCount);
      text[3] = '\0';
      return 0;
    case 107:
      // A refused text leaves the counts as they were, and nothing is saved.
      if (!SetFlashCountsFromText(text)) return RESULT_UNSUPPORTED;
      SaveFlashCounts();
      return 0;
    case 108: case 109: case 120: case 110: case 111: case 124: {
      // Again not in numeric order: 120 is index 2, between 109 and 110, and 124 is index 5.
      const int index = op == 108 ? 0 : op == 109 ? 1 : op == 120 ? 2 : op == 110 ? 3 : op == 111 ? 4 : 5;
      const int result = SendApertureCommand(index);
      CopyStatus(text, g_szInstrumentStatus);
      return result;
    }
    case 117:
      return argument != nullptr ? SelectAperture(*argument) : -1;
    case 119:
      return argument != nullptr ? SelectLens(*argument) : -1;
    case 123:
      CheckReady();
      g_bReflectanceCalibration = 1;
      return CalibrateWhite(FindFreeCalibrationRecord(), g_szCalibrationStatus);
    default:
      return ReportsConnection(op) ? connection : 0;
  }
}

}  // namespace

int ReadHead(int operation, double* data, int* argument, char* text) {
  FollowEmulation();
  CDriverInterface driver;
  int result = 0;
  // Connects on demand. Operation 0 makes its own connection in `Operate`, closing (19) must not
  // open a line just to close it, and emulation needs none.
  if (stComm.bEmulationMode == 0 && g_bConnected == 0 && operation != 0 && operation != 19) {
    result = driver.Connect(text);
    // A connection that failed has already spent its time-outs: the
    // operation would only spend them again.
    if (result != 0) return result;
  }
  if (operation > 124) return 0;
  result = Operate(driver, operation, data, argument, text, result);
  // Done after the operation, which may have refreshed the status. Any fifth letter but V switches
  // the mode off: "CRIIL" ends in L, so `nVSAVMode` becomes 0.
  if (g_szInstrumentStatus[4] != 'V') stComm.nVSAVMode = 0;
  return result;
}

}  // namespace gen2
