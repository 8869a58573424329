// The vocabulary every driver, the manager and applications share: operation
// numbers for ReadHead, result codes with their texts, and the six-letter
// status summary.
#pragma once
#include <cstddef>

#include <plat/export.h>

// Operation numbers (fixed: applications pass them through ReadHead).
enum : int {
  COMM_INIT = 0,
  COMM_RESET = 1,
  COMM_STATUS = 2,
  COMM_VERSION = 3,
  COMM_TRANSMIT = 4,
  COMM_REFLECT = 5,
  COMM_CALIBRATE = 6,
  COMM_CALIBRATE_TRANSMIT = 7,
  COMM_MEASURE = 8,
  COMM_CLOSE = 19,
  COMM_CALCHECK = 20,
  COMM_TRANSCHECK = 21,
  COMM_BLACKCAL = 22,
  COMM_BLACKCHECK = 23,
  COMM_UVCHECK = 26,
  COMM_COLDRESET = 29,
  COMM_HEADSYNC = 32,
  COMM_HAZE = 36,
  COMM_TRIGGER = 37,
  COMM_SET_INTERVAL = 38,
  COMM_DOWNLOAD = 39,       // 39 to 45
  COMM_DOWNLOAD_LAST = 45,
  COMM_UPLOAD = 46,         // 46, 47
  COMM_UPLOAD_LAST = 47,
  COMM_SPECULAR_INCLUDED = 49,
  COMM_SPECULAR_EXCLUDED = 50,
  COMM_SET_MEASUREMENT_MODE = 53,  // 53 to 62
  COMM_SET_MEASUREMENT_MODE_LAST = 62,
  COMM_UV_INCLUDED = 67,
  COMM_UV_EXCLUDED = 68,
  COMM_WORKLIST = 78,  // 78 to 82
  COMM_WORKLIST_LAST = 82,
  COMM_STATUS_REFRESH = 84,
  COMM_CALSTATUS = 85,
  COMM_PREMEASCHECK = 86,
  COMM_MEASSTATUS = 87,
  COMM_INSTRSTATUS = 89,
  COMM_ERRORREPORT = 90,
  COMM_ANGLELABEL = 92,
  COMM_FLASHCOUNTS = 106,  // 106, 107
  COMM_APERTURE_PLATE = 108,  // 108 to 111, 120, 124
  COMM_SET_APERTURE_SIZE = 117,
  COMM_SET_LENS_SIZE = 119,
  COMM_WHITECAL = 123,
  COMM_MEASURE_SCI_SCE = 127,
  COMM_TRIGGER_SCI_SCE = 128,
};

// Result codes.
enum : int {
  RESULT_NOT_SUPPORTED = -1,
  RESULT_OK = 0,
  RESULT_FAILED = 1,
  RESULT_NO_RESPONSE = 2,
  RESULT_NOT_BLACK_CALIBRATED = 100,
  RESULT_NOT_CALIBRATED = 101,
  RESULT_NO_STATUS = 102,
  RESULT_APERTURE_TOO_SMALL = 103,
  RESULT_CALIBRATION_OVERRIDE = 104,
  RESULT_LIGHT_HIGH = 105,
  RESULT_LIGHT_LOW = 106,
  RESULT_DARK_HIGH = 107,
  RESULT_DARK_LOW = 108,
  RESULT_FLOATING_POINT = 109,
  RESULT_NO_INSTRUMENT = 110,
  RESULT_REQUEST_FAILED = 111,
  RESULT_BAD_SERIAL = 112,
  RESULT_POSITIONS_CHANGED = 113,
  RESULT_NO_MEMORY = 114,
  RESULT_APERTURE_TOO_LARGE = 115,
  RESULT_MEASUREMENT_HALTED = 116,
  RESULT_UV_FILTER_CHANGED = 117,
  RESULT_FLASH_VOLTAGE_LOW = 118,
  RESULT_RETRY = 119,
  RESULT_INVALID_RESPONSE = 120,
  RESULT_WRONG_TILE = 121,
  RESULT_CALIBRATION_CANCELLED = 122,
  RESULT_CALIBRATION_EXPIRED = 123,
  RESULT_VALUE_OUT_OF_RANGE = 301,
  RESULT_CALIBRATION_DATA_INVALID = 302,
  RESULT_DECLINED = 303,
  RESULT_UNSUPPORTED = 2000,
};

// The text of a result code, or null for a code without one.
const char* ResultText(int code);

// Room a caller's buffer needs for every result text, NUL included.
constexpr std::size_t kResultTextMax = 80;

namespace hubrix::core {
// Copies the text of `code` into `buffer` (which must hold kResultTextMax
// bytes) and returns 0; for a code without a text returns RESULT_UNSUPPORTED
// and leaves the buffer untouched.  A driver that carries the routine exports
// it under its plain name by forwarding here (HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE).
int DecipherErrorMessage(int code, char* buffer);
}  // namespace hubrix::core

#define HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE()                                   \
  HUBRIX_EXPORT int DecipherErrorMessage(int code, char* buffer) {               \
    return hubrix::core::DecipherErrorMessage(code, buffer);                     \
  }

// Builds the six-letter status summary (plus NUL, so `summary` holds at least
// 7 bytes) of an instrument status line in the common first-generation form
// (characters '0' to '9'; a line shorter than 7 characters reads as if its
// missing characters were unknown codes) and sets stComm.bCalibrated to 1
// exactly when the first letter is not 'X'.
void SummarizeStatus(const char* rawStatus, char* summary);
