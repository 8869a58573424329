// The Kelrodd family's instrument module: a four-angle reflectance
// instrument on a serial line, single-letter ASCII commands, line replies.
// Built once per family member with KELRODD_MODEL (the model name) and
// KELRODD_FIRST_ANGLE (its first angle label) defined.
#pragma once
#include <cstddef>

#include "text/TextHelpers.h"

#define KELRODD_STR2(x) #x
#define KELRODD_STR(x) KELRODD_STR2(x)

#ifndef KELRODD_MODEL
#error "KELRODD_MODEL names the family member being built"
#endif
#ifndef KELRODD_FIRST_ANGLE
#error "KELRODD_FIRST_ANGLE gives its first angle label"
#endif

inline constexpr char kModelName[] = KELRODD_STR(KELRODD_MODEL);
inline constexpr char kFirstAngleLabel[] = KELRODD_STR(KELRODD_FIRST_ANGLE);
// The model a single-angle driver reports itself as.
inline constexpr char kSingleAngleModel[] = "Kelwyn";

inline constexpr int kAngles = 4;
inline constexpr int kSteps = 40;  // 360 nm to 750 nm in 10 nm steps
inline constexpr int kValues = kAngles * kSteps;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

// The module's routines live in the family's namespace: only the exports and
// the core's hooks (SetInstrumentDefaults, ReadHead) are global names.
namespace kelrodd {

// ---- KelroddModule.cpp: connection, identity, status, calibration ----------
// Copies `source` into the caller's text (null: nothing), cut to kTextSize.
inline void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }
int ProbePort();
int ConnectInstrument();
int QuerySerialNumber(char* text);
int QueryInstrumentId(char* text);
// Replaces the reply by its second line (empty lines skipped), with
// character 2 set to '0', cut after 16 characters.
void ExtractStatusLine(char* reply);
int RefreshStatus();
int PollStatus();
int SendCalibrationCommand(int kind, char* rawStatus);
int RunWhiteCalibration();
int RunBlackCalibration();
int Calibrate(bool forceBlack);
void PreMeasureCheck(const char* summary, bool force);
int PreMeasureOperation();

// ---- KelroddMeasure.cpp: measurement and error report ----------------------
int MeasureOperation(double* data, char* text);
int MeasureSample(double* data);
// "1\r" or "M": the measure command the firmware version asks for.
const char* MeasureCommandFor(const char* version);
// Values (kValues, percent x 0.01, at least 0.00001) and the first status
// line out of a measurement reply; returns the count of values parsed.
int ParseMeasurement(double* values, char* statusOut, std::size_t statusSize, const char* reply);
int ReportInstrumentErrors();

// ---- KelroddEmulation.cpp ---------------------------------------------------
inline constexpr int kCannedMeasurements = 11;
int EmulateReply(const char* command, char* reply, std::size_t size);
// The canned 36-line measurement reply `index` (0 to 10).
const char* CannedMeasurement(int index);

}  // namespace kelrodd
