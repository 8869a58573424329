// The family's measurement: the "m" transaction, the reply's fixed layout,
// the 10 nm grid, the interval switch and the canned replies of the
// emulation.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plat/number.h"

#include "YarrixFamily.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/WavelengthGrid.h"
#include "instrument/CommandTransaction.h"

namespace hubrix::yarrix {
namespace {

// Takes a measurement with the m command and turns the reply's 20 percent fields into reflectance
// values on the 20 nm or 10 nm grid. MeasureSample sends the command and sorts out replies that
// hold no measurement; ParseMeasurement reads the rest by fixed offsets. For the emulation, canned
// spectra are written out in that same layout, so they pass through the same parser. The status
// word leads the reply and goes back to the caller with the values.
constexpr unsigned kMeasureQuietMs = 12000;
// Reply layout: "SSSSS,\n", then ten values of 7 characters ("%6.2f,"), LF,
// ten more (the last without its comma).
constexpr std::size_t kFirstValue = 7;
constexpr std::size_t kValueWidth = 7;
// One less than kValueWidth, which leaves the comma out of the number.
constexpr std::size_t kNumberWidth = 6;

// The percent number of the value field at `at`.
double FieldValue(const char* reply, std::size_t at) {
  // Checks no length itself: the caller must know that six characters follow `at`.
  return LeadingDecimal(std::string_view(reply + at, kNumberWidth));
}

// The 11 canned spectra (percent, 360 nm to 740 nm).
constexpr double kCannedSpectra[kCannedMeasurements][kNativeCount] = {
    {70.26, 70.93, 72.98, 77.14, 81.29, 83.34, 84.01, 84.20, 84.25, 84.27,
     84.27, 84.27, 84.27, 84.27, 84.27, 84.27, 84.27, 84.27, 84.27, 84.27},
    {6.03, 6.09, 6.28, 6.86, 8.55, 13.24, 24.33, 43.00, 61.67, 72.76,
     77.45, 79.14, 79.72, 79.91, 79.97, 79.99, 80.00, 80.00, 80.00, 80.00},
    {5.00, 5.00, 5.00, 5.00, 5.00, 5.01, 5.02, 5.08, 5.32, 6.19,
     9.29, 18.77, 38.00, 57.23, 66.71, 69.81, 70.68, 70.92, 70.98, 70.99},
    {8.77, 11.74, 20.22, 34.93, 47.98, 47.98, 34.93, 20.22, 11.74, 8.77,
     8.11, 8.01, 8.00, 8.00, 8.02, 8.18, 9.19, 13.00, 16.81, 17.82},
    {6.00, 6.00, 6.00, 6.02, 6.23, 7.68, 13.55, 26.51, 39.82, 39.82,
     26.51, 13.55, 7.69, 6.24, 6.07, 6.28, 7.27, 10.00, 12.73, 13.72},
    {30.00, 30.65, 31.24, 31.68, 31.94, 31.99, 31.82, 31.45, 30.91, 30.28,
     29.62, 29.00, 28.49, 28.14, 28.00, 28.08, 28.37, 28.84, 29.44, 30.10},
    {5.50, 5.50, 5.50, 5.50, 5.51, 5.53, 5.61, 5.97, 7.41, 12.85,
     28.51, 52.49, 68.15, 73.59, 75.03, 75.39, 75.47, 75.49, 75.50, 75.50},
    {14.63, 21.20, 31.47, 37.00, 31.47, 21.20, 14.64, 12.47, 12.09, 12.13,
     12.33, 12.88, 14.28, 17.47, 23.33, 30.67, 36.53, 39.72, 41.12, 41.67},
    {6.09, 6.15, 6.24, 6.40, 6.64, 7.04, 7.67, 8.62, 10.01, 11.92,
     14.31, 17.00, 19.69, 22.08, 23.99, 25.38, 26.33, 26.96, 27.36, 27.60},
    {10.82, 12.80, 17.61, 26.55, 38.85, 50.27, 55.00, 50.27, 38.85, 26.55,
     17.61, 12.80, 10.82, 10.19, 10.04, 10.01, 10.00, 10.00, 10.00, 10.00},
    {4.31, 4.32, 4.32, 4.33, 4.34, 4.35, 4.36, 4.37, 4.39, 4.42,
     4.45, 4.48, 4.51, 4.54, 4.57, 4.60, 4.63, 4.65, 4.66, 4.67},
};

// The spectra as reply text, put together once. Each takes 7 + 20 * 6 + 19 + 1 = 147 characters
// before the NUL, so kMeasurementLength must not be smaller.
struct CannedReplies {
  char text[kCannedMeasurements][kMeasurementLength + 1];
  CannedReplies() {
    for (int n = 0; n < kCannedMeasurements; ++n) {
      char* p = text[n];
      // The status letters only hold the place; NextCannedMeasurement writes the emulated word
      // over them. The second comma stands where the layout has its first LF.
      std::memcpy(p, "CRILL,,", 7);
      std::size_t at = 7;
      for (int i = 0; i < kNativeCount; ++i) {
        plat::FormatDecimal(p + at, kNumberWidth + 1, "%6.2f", kCannedSpectra[n][i]);
        at += kNumberWidth;
        if (i < kNativeCount - 1) p[at++] = ',';
        if (i == 9) p[at++] = ',';  // in place of the LF between the value lines
      }
      p[at] = '\0';
    }
  }
};

// Built at the first call, as a function's static object, and then kept.
const CannedReplies& Canned() {
  static const CannedReplies replies;
  return replies;
}

// Runs from 0 to kCannedMeasurements - 1 and is shared by all emulated measurements.
int g_nNextCanned = 0;

}  // namespace

// The caller's array must hold kFineCount values at interval 10, else kNativeCount. Both outputs
// are written only after all fields have been read, so a refused reply leaves them as they were.
int ParseMeasurement(const char* reply, double* data, char* statusOut, bool uvFloor) {
  if (reply == nullptr || strnlen(reply, kMeasurementLength) < kMeasurementLength) return RESULT_INVALID_RESPONSE;
  double native[kNativeCount];
  std::size_t at = kFirstValue;
  for (int i = 0; i < kNativeCount; ++i) {
    // A refused field fails the whole reply, while a low number is only raised to the floor below.
    if (RefusedDecimal(std::string_view(reply + at, kNumberWidth))) return RESULT_INVALID_RESPONSE;
    double v = FieldValue(reply, at);
    // Written as a negation because NaN compares false and would slip through v <=
    // kReflectanceFloor.
    if (!(v > kReflectanceFloor)) v = kReflectanceFloor;  // also a field that is no number
    // From percent to a factor: " 84.27" becomes 0.8427.
    native[i] = v * 0.01;
    // The tenth value is followed by a comma and an LF, so one more character is skipped: value 9
    // starts at 70, value 10 at 78 and value 19 at 141.
    at += kValueWidth + (i == 9 ? 1 : 0);
  }
  const int interval = stComm.nWavelengthInterval;
  if (interval == 10) {
    double fine[kFineCount];
    Interpolate20To10nm(native, kNativeCount, fine, kFineCount);
    // The floor comes after the interpolation and is told the step of the grid it works on, 10
    // here and 20 below.
    if (uvFloor && reply[3] == 'O') ApplyUvExcludedFloor(fine, 10);
    std::memcpy(data, fine, sizeof fine);
  } else {
    if (uvFloor && reply[3] == 'O') ApplyUvExcludedFloor(native, 20);
    std::memcpy(data, native, sizeof native);
  }
  if (statusOut != nullptr) StoreStatus(statusOut, reply);
  return RESULT_OK;
}

// The three lines asked for are the status and two rows of ten values. Unlike in ParseMeasurement,
// statusOut must not be null, since an 'X' reply is stored without a check.
int MeasureSample(double* data, char* statusOut, bool uvFloor) {
  const int result = Transact("m\r", 3, kMeasureQuietMs);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (g_szReply[0] == 'X') {
    StoreStatus(statusOut, g_szReply);
    return RESULT_NOT_CALIBRATED;
  }
  // Five characters or fewer are a bare status or less; a longer reply that is still incomplete
  // gets RESULT_INVALID_RESPONSE from the parser.
  if (std::strlen(g_szReply) <= kStatusLength) return RESULT_REQUEST_FAILED;
  return ParseMeasurement(g_szReply, data, statusOut, uvFloor);
}

// A null argument, the present interval and values other than 10 and 20 leave the grid alone and
// still give RESULT_OK.
int SetInterval(const int* argument, int firstNm) {
  if (argument == nullptr || *argument == stComm.nWavelengthInterval) return RESULT_OK;
  if (*argument == 10) SetTenNanometreGrid(firstNm);
  if (*argument == 20) SetTwentyNanometreGrid(firstNm);
  return RESULT_OK;
}

// An index out of range gives an empty string, so the result is never null.
const char* CannedMeasurement(int index) {
  if (index < 0 || index >= kCannedMeasurements) return "";
  return Canned().text[index];
}

void NextCannedMeasurement(const char* status, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return;
  const char* canned = CannedMeasurement(g_nNextCanned);
  g_nNextCanned = (g_nNextCanned + 1) % kCannedMeasurements;
  CopyBoundedText(reply, size, canned);
  const std::size_t n = std::strlen(reply);
  const std::size_t s = strnlen(status, kStatusLength);
  // Only as many letters as the status has are replaced: "CRIIL" over the first spectrum gives
  // "CRIIL,, 70.26, 70.93,". A reply cut to fewer than five characters stays without it.
  if (n >= kStatusLength) std::memcpy(reply, status, s);
}

int EmulatedAnswer(char* reply, std::size_t size, const char* text) {
  CopyBoundedText(reply, size, text);
  return RESULT_OK;
}

void ResetCannedMeasurements() { g_nNextCanned = 0; }

}  // namespace hubrix::yarrix
