// The Kelmor family's instrument module: a one-angle spectrophotometer with
// a one-letter command protocol (LF-terminated reply lines, a 16-character
// status line of digits), stored standards and trials to download and texts
// to upload.  One source built three times:
//   KELMOR_VARIANT 1  Kelmor   (the reference)
//   KELMOR_VARIANT 2  Kelvane  (black calibration, specular settings "J"/"K")
//   KELMOR_VARIANT 3  Kelmark  (the Dunmore library)
// KELMOR_MODEL gives the model name (INI, registry subkey, captions).
#pragma once
#include <cstddef>

#define KELMOR_STR2(x) #x
#define KELMOR_STR(x) KELMOR_STR2(x)

#ifndef KELMOR_MODEL
#error "KELMOR_MODEL names the family member being built"
#endif
#ifndef KELMOR_VARIANT
#error "KELMOR_VARIANT selects the family member (1 Kelmor, 2 Kelvane, 3 Kelmark)"
#endif

inline constexpr char kModelName[] = KELMOR_STR(KELMOR_MODEL);
inline constexpr bool kKelmor = KELMOR_VARIANT == 1;
inline constexpr bool kKelvane = KELMOR_VARIANT == 2;
inline constexpr bool kKelmark = KELMOR_VARIANT == 3;

inline constexpr int kSteps = 40;  // 360 nm to 750 nm in 10 nm steps
inline constexpr std::size_t kStatusLength = 16;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

namespace kelmor {

// ---- KelmorModule.cpp: status, calibration, dispatcher ---------------------
// Copies `source` into the caller's text (null: nothing), cut to kTextSize - 1.
void CopyText(char* text, const char* source);
// The summary of a raw status line in this model's rule (sets bCalibrated).
void DecodeStatus(const char* raw, char* summary);
// "S": the status query (g_szRawStatus and the measurement status on success).
int QueryStatus();

// ---- KelmorMeasure.cpp: measurement, stored samples, upload ---------------
// "M" (remote: "T") into `data`; the text gets the status line or the refusal.
int Measure(bool remote, double* data, char* text);
// The 40 values of a measurement reply (percent x 0.01, at least 0.001 first)
// and its status line; false when the reply is too short to hold them.
bool ParseMeasurement(const char* reply, double* values);
// A stored standard or trial (reply to "n" or "p") into `data` and `text`.
int ParseStoredSample(const char* reply, double* data, char* text);
// Operations 39 to 47.
int Transfer(int operation, double* data, char* text);

// ---- KelmorEmulation.cpp --------------------------------------------------
inline constexpr int kCannedMeasurements = 11;
int EmulateReply(const char* command, char* reply, std::size_t size);
// The canned 9-line measurement reply `index` (taken modulo 11).
const char* CannedMeasurement(int index);

// ---- Kelvane's calibration bookkeeping ------------------------------------
// White (0) and black (1) flags of the specular settings 0 and 1.
extern int g_nCalibrationFlags[2][2];
// The flags of the current specular setting, or null for any other setting.
int* CurrentCalibrationFlags();

}  // namespace kelmor
