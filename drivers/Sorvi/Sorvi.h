// The Sorvi drivers' instrument module: a reflectance spectrophotometer that
// takes numbered text messages (instrument/NumberedMessage.h).  Built once
// per model with SORVI_MODEL (the model name) and SORVI_REVISION defined.
#pragma once
#include <cstddef>

#define SORVI_STR2(x) #x
#define SORVI_STR(x) SORVI_STR2(x)

#ifndef SORVI_MODEL
#error "SORVI_MODEL names the model being built"
#endif
#ifndef SORVI_REVISION
#error "SORVI_REVISION gives its revision number"
#endif

namespace sorvi {

inline constexpr char kModelName[] = SORVI_STR(SORVI_MODEL);
inline constexpr int kRevision = SORVI_REVISION;
// The caption of the connect dialog, the same in every build.
inline constexpr char kConnectCaption[] = "Sorvi";

inline constexpr int kSteps = 40;          // 360 nm to 750 nm
inline constexpr int kMeasuredValues = 36;  // 380 nm to 730 nm, at indices 2 to 37
inline constexpr int kFirstMeasured = 2;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

// The measuring parameters the status message reports, by their codes.
struct SorviParameters {
  int density = -1;
  int white = -1;
  int illuminant = -1;
  int observer = -1;
  int filter = -1;
  // The first characters of the white-reference and filter tokens.
  char whiteFirst = '\0';
  char filterFirst = '\0';
};

// ---- SorviModule.cpp ---------------------------------------------------------
// Set: a measurement refuses a filter other than "none".  Memory only; the
// status page changes it.
extern int g_bFilterCheck;
// The command transaction for a table key (S C M D L Q) into `reply`: 0, 2
// (time-out or Cancel), 111 (unknown key, write failed, reply too long), or
// the port's open failure.
int TransactMessage(const char* key, char* reply, std::size_t size);
// A typed message "; ..." CR LF sent as it is after the preamble.
int TransactTypedMessage(const char* message, char* reply, std::size_t size);
// Sends S and reads the parameters out of the reply (kept in `reply`).  0;
// 120 when the reply is not a status reply; a transaction failure as is.
int QueryParameters(SorviParameters& parameters, char* reply, std::size_t size);

// ---- SorviEmulation.cpp ------------------------------------------------------
inline constexpr int kCannedSpectra = 6;
// The emulated reply to a key (or any other first character).
int EmulateMessage(char key, char* reply, std::size_t size);
// The reply to D for canned spectrum `index` (0 to 5).
const char* CannedSpectrumReply(int index);

// ---- SorviPanel.cpp ------------------------------------------------------------
int RunSorviControlPanel();

}  // namespace sorvi
