/*
 * Maps result codes to fixed texts through one table, searched from the front, and copies a text
 * into a caller's buffer. The copy takes no length: a compile-time check over the table ensures
 * that each text fits in kResultTextMax bytes, which is the room the caller must provide.
 */
#include "exports/DriverCodes.h"

#include <cstring>

namespace {

struct ResultEntry {
  int code;
  const char* text;
};

constexpr const char kNotCalibrated[] = "The spectrophotmeter is not calibrated";

// A code without a row has no text: RESULT_FAILED (1) and RESULT_CALIBRATION_EXPIRED (123), for
// example, make ResultText return null. Codes 100 and 101 share one text, so only the number tells
// them apart.
constexpr ResultEntry kResultTexts[] = {
    {RESULT_OK, "No errors occurred!"},
    {RESULT_NOT_SUPPORTED, "The driver does not support this command"},
    {RESULT_NO_RESPONSE, "The spectrophotmeter failed to respond!"},
    {RESULT_NOT_BLACK_CALIBRATED, kNotCalibrated},
    {RESULT_NOT_CALIBRATED, kNotCalibrated},
    {RESULT_NO_STATUS, "The spectrophotometer failed to return status!"},
    {RESULT_APERTURE_TOO_SMALL, "The aperture is smaller than the lens!"},
    {RESULT_CALIBRATION_OVERRIDE, "Calibration override is in effect."},
    {RESULT_LIGHT_HIGH, "The LIGHT levels are too HIGH!"},
    {RESULT_LIGHT_LOW, "The LIGHT levels are too low!"},
    {RESULT_DARK_HIGH, "The DARK levels are too HIGH!"},
    {RESULT_DARK_LOW, "The DARK levels are too low!"},
    {RESULT_FLOATING_POINT, "A floating point error occurred in the spectrophotometer."},
    {RESULT_NO_INSTRUMENT,
     "There is no response from the spectrophotometer/computer serial port."},
    {RESULT_REQUEST_FAILED, "The spectrophotometer failed to execute the request."},
    {RESULT_BAD_SERIAL, "The spectrophotometer serial number is incorrect!"},
    {RESULT_POSITIONS_CHANGED, "Status of the positions changed."},
    {RESULT_NO_MEMORY,
     "The driver is unable to allocate sufficient memory to complete the operation."},
    {RESULT_APERTURE_TOO_LARGE, "The aperture is larger than the lens."},
    {RESULT_MEASUREMENT_HALTED, "The measurement has been halted."},
    {RESULT_UV_FILTER_CHANGED, "The position of the UV filter has changed."},
    {RESULT_FLASH_VOLTAGE_LOW, "The flash voltage is too low!"},
    {RESULT_RETRY, "Retry."},
    {RESULT_INVALID_RESPONSE, "An invalid response has been received from the spectrophotometer."},
    {RESULT_WRONG_TILE, "The incorrect calibration tile is in place!"},
    {RESULT_CALIBRATION_CANCELLED, "The user has cancelled calibration"},
    {RESULT_UNSUPPORTED, "The spectrophotometer was sent an unknown/unsupported command."},
};

constexpr bool AllTextsFit() {
  for (const auto& e : kResultTexts) {
    std::size_t n = 0;
    while (e.text[n] != '\0') ++n;
    // The added 1 counts the NUL: with kResultTextMax at 80, a text of 79 characters passes and
    // one of 80 stops the build.
    if (n + 1 > kResultTextMax) return false;
  }
  return true;
}
static_assert(AllTextsFit(), "kResultTextMax must hold every result text");

}  // namespace

const char* ResultText(int code) {
  for (const auto& e : kResultTexts) {
    if (e.code == code) return e.text;
  }
  return nullptr;
}

namespace hubrix::core {

int DecipherErrorMessage(int code, char* buffer) {
  const char* text = ResultText(code);
  // A null buffer gets the same answer as a code without a text. Code 2000 has a text of its own,
  // so asking for it returns 0; a returned 2000 means that nothing was copied.
  if (text == nullptr || buffer == nullptr) return RESULT_UNSUPPORTED;
  std::strcpy(buffer, text);
  return RESULT_OK;
}

}  // namespace hubrix::core
