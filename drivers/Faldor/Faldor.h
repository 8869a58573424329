// The Faldor family's instrument module: a one-angle spectrophotometer with
// three-letter commands ending CR ("IDR", "CPR", "CPS", "CAL", "UZC", "MES",
// "SES", "STR") and comma-separated replies that begin with a code ("OK00",
// "OK01", or an error or warning text beginning 'E' or 'W').  One source
// built twice:
//   FALDOR_VARIANT 1  Faldor   (31 values from 400 nm, the parameter block
//                               and its settings dialog)
//   FALDOR_VARIANT 2  Faldane  (multi-line replies, the common status page)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#define FALDOR_STR2(x) #x
#define FALDOR_STR(x) FALDOR_STR2(x)

#ifndef FALDOR_MODEL
#error "FALDOR_MODEL names the family member being built"
#endif
#ifndef FALDOR_VARIANT
#error "FALDOR_VARIANT selects the family member (1 Faldor, 2 Faldane)"
#endif

inline constexpr char kModelName[] = FALDOR_STR(FALDOR_MODEL);
inline constexpr bool kFaldor = FALDOR_VARIANT == 1;
inline constexpr bool kFaldane = FALDOR_VARIANT == 2;

namespace faldor {

inline constexpr int kSteps = 40;  // 360 nm to 750 nm in 10 nm steps
inline constexpr std::size_t kStatusLength = 16;
inline constexpr std::size_t kTextSize = 32;  // callers' texts hold at least this

// The 13 measuring parameters ("CPR" reads them, "CPS" writes them).
struct ParameterBlock {
  int display = 0;
  int mode = 0;
  double cmcL = 0;
  double cmcC = 0;
  int autoPrint = 0;
  int autoAverage = 0;
  int deleteOutlier = 0;
  int autoSelect = 0;
  int buzzer = 0;
  int observer = 0;
  int illuminant1 = 0;
  int illuminant2 = 0;
  int targetNumber = 0;
  bool operator==(const ParameterBlock&) const = default;
};

// The driver's block: read at connecting and before every measurement.
extern ParameterBlock g_parameters;

// ---- FaldorModule.cpp -------------------------------------------------------
// The transaction: the instrument's pause, then the command.
int Command(const char* command, int lines, std::uint32_t quietMs);
void CopyText(char* text, const char* source);
// "CPR": the block into g_parameters; 111 when the reply is not "OK" with
// 13 fields, or holds a value that no "CPS" could carry (the block is kept).
int ReadParameters();
// "CPS" with `block`; on success it becomes g_parameters.  111 for a reply
// that is not "OK", and without sending for a block FormatParameters refuses.
int WriteParameters(const ParameterBlock& block);
// The longest "CPS" message, its CR included.
inline constexpr std::size_t kMessageCapacity = 159;
// The "CPS" message for a block; false when a value cannot be written into
// one (not finite, or the message would pass kMessageCapacity).
bool FormatParameters(const ParameterBlock& block, std::string& message);
// The status query ("STR"): raw status and measurement status.
int QueryStatus();
// The status read after a calibration or measurement command: as the query
// (Faldane with its longer time-out), and 111 for an error status.
int StatusAfterCommand();

// ---- FaldorMeasure.cpp ------------------------------------------------------
// Operation 8 and operation 37.
int MeasureOperation(double* data, char* text);
int RemoteMeasurement(double* data, char* text);
// The 31 values of a "MES" reply (first token skipped) onto the 40-value
// grid; false when fewer than 31 values are there.  `text` is the caller's.
bool ParseFaldorSpectrum(const char* reply, const char* text, double* values);
// A Faldane data reply: a status line, then 33 lines of one percent value
// (380 nm to 700 nm); false when fewer than 33 values are there.
bool ParseFaldaneSpectrum(const char* reply, const char* text, double* values);

}  // namespace faldor
