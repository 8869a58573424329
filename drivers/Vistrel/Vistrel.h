// The Vistrel driver's instrument module: a hand-held spectrophotometer on
// the numbered-message protocol (instrument/NumberedMessage.h).
#pragma once
#include <cstddef>

namespace vistrel {

inline constexpr char kModelName[] = "Vistrel";
inline constexpr char kSerialPrefix[] = "LW";
inline constexpr int kSteps = 40;
inline constexpr int kMeasuredValues = 36;  // 380 nm to 730 nm, at indices 2 to 37
inline constexpr int kFirstMeasured = 2;
// Length of the raw status: six letters and ten places for measurement values.
inline constexpr std::size_t kRawStatusLength = 16;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

// ---- VistrelModule.cpp -------------------------------------------------------
// The parameter transaction for a table key (S): 0, 2, 111, or the port's
// open failure.
int TransactParameters(char key, char* reply, std::size_t size);
// The parameter-setting transaction: L or F with its parameter text.
int TransactSetting(char key, const char* parameters, char* reply, std::size_t size);
// The five parameter codes (density standard, white reference, illuminant,
// observer, filter) of an S reply; 120 when it is not a status reply.
int ParseParameters(const char* reply, int codes[5]);
// Runs the status query (raw and measurement status); its result.
int QueryStatus();

// ---- VistrelEmulation.cpp ----------------------------------------------------
inline constexpr int kCannedSpectra = 6;
// The emulated reply to the message of table key `key`.
int EmulateKey(char key, char* reply, std::size_t size);

// ---- VistrelPanel.cpp ----------------------------------------------------------
int RunVistrelControlPanel();

}  // namespace vistrel
