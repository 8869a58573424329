// The second-generation instrument protocol: framing, the guarded
// transaction, the reply check, the status record and its decoding, the
// capability, aperture-plate and calibration records, and the connection
// steps.  All state lives in the later generations' state block and module
// globals (exports/InstrumentDescriptorEx.h); the port is the module's
// DriverCommPort().
//
// Frames to the instrument: a command beginning with "*" is sent followed by
// ":\r\n"; any other is padded with spaces to 4 characters and followed by
// "****:\r\n".  The wake-up "*:\r\n" is answered "?\r\n".  A reply is "*",
// the payload (the 20-character status record first, except for "SX"),
// ":\r\n"; a refused command is answered "?\r\n".
//
// An exchange whose reply does not come or comes cut (no ":\r\n" end) is
// written again by the port, three writes in all.
//
// Results: 0; 111 no reply, a cut reply, a white-tile reply not of its
// exact shape, a port that cannot be opened; 119 "?" three times;
// 9 a feature the instrument lacks; -1 a setting outside its table.
#pragma once
#include <cstddef>
#include <string>

#include "exports/InstrumentDescriptorEx.h"

namespace gen2 {

// The capability record of an instrument that does not answer "H".
constexpr char kDefaultHeadRecord[] = "FF000FYYYYN000BF3601040000L364011NNYY000";
static_assert(sizeof kDefaultHeadRecord == kHeadRecordLength + 1);

// The reply buffer of the char* transaction holds this many bytes.
constexpr std::size_t kReplySize = 8192;
constexpr int kWhiteValueCount = 40;

// Time-outs (ms) of the commands.
constexpr int kWakeTimeoutMs = 50;
constexpr int kStatusTimeoutMs = 10000;   // "S", "H", "HC"
constexpr int kOpticsTimeoutMs = 15000;   // "SX", "R", "GI", "GE", apertures, "F%3.3d"
constexpr int kSlowUVTimeoutMs = 60000;   // the UV filter to or from position 4
constexpr int FlashTimeoutMs(int flashes) { return 2000 * flashes + 15000; }  // "M", "W"
constexpr int BlackTimeoutMs(int flashes) { return flashes + 17000; }        // "B"
// The UV selection of `index` with the filter now at `current`.
constexpr int UVTimeoutMs(int index, int current) {
  return index == 4 || current == 4 ? kSlowUVTimeoutMs : kOpticsTimeoutMs;
}

// Aperture commands by table index (size code + 1) and UV commands by
// position.
constexpr const char* kApertureCommands[] = {"AX", "AN", "AM", "AS", "AU", "AA"};
constexpr const char* kUVCommands[] = {"F000", "F001", "F002", "F003", "F004"};

// What the pieces built on the protocol supply.  Each may be null.
struct Hooks {
  // Whether the factory white-tile table is valid (null: not valid).
  bool (*factoryTableValid)() = nullptr;
  // The canned reply to a framed command in emulation mode (null: none).
  void (*emulateReply)(const std::string& framed, std::string& reply) = nullptr;
  // The 40 white-tile values of a successful white step; `save` is false in
  // emulation, whose values are kept in memory only.
  void (*whiteTable)(const double* values, bool save) = nullptr;
  // The instrument's own white-tile values (40) into `out`; false when the
  // table cannot correct a measurement (a value missing, 0 or below, or over
  // 100): the status then reads not calibrated.  Null: no such check.
  bool (*instrumentTable)(double* out) = nullptr;
  // The factory white-tile values (40) for the specular component (0 SCI,
  // 1 SCE) into `out`.
  void (*factoryTable)(int specular, double* out) = nullptr;
  // Tells the operator the factory table is not valid (offering its dialog).
  void (*reportInvalid)() = nullptr;
  // Run before every exchange: an emulation starts from a copy of the real
  // instrument's tables, and leaving it gives them back.
  void (*followEmulation)() = nullptr;
};
void SetHooks(const Hooks& hooks);
const Hooks& CurrentHooks();

// ---- framing and transactions ----
std::string FrameCommand(const char* command);
// Empty reply 111, "?\r\n" 119; otherwise strips every leading "*" and every
// trailing ":", CR and LF into `out`: 0.
int CheckReply(const std::string& reply, std::string& out);
int WakeInstrument();
// The guarded exchange; `reply` gets the checked payload.  A null command
// is refused (111) without traffic.
int Transact(const char* command, std::string& reply, int timeoutMs);
// The same into `reply` of kReplySize bytes (null: the reply is dropped).
int Transact(const char* command, char* reply, int timeoutMs);
// The 40 values of a white-tile or measurement reply of the instrument's
// exact shape: the 20-character status line, eight lines of five values
// ("069.660,": digits, a point, three decimals, a comma after each), the
// trailing field ("0000", "471B") on its own line, lines joined by CR LF.
// False, `values` untouched, for any other reply.
bool ParseReplyValues(const std::string& reply, double* values);

// ---- status ----
// Decodes a status record into the six-letter status string `out` (7
// bytes) and updates the state block; a short record reads as undetermined.
void DecodeStatus(const char* record, char* out);
// The instrument named by a model letter (status position 15), or null.
const char* ModelNameForLetter(char letter, char firmwareFirst);
// Whether an instrument with this letter has the "H" and "SX" records.
bool HasOptionalRecords(char letter);
// The highest calibration-record index the capability record allows:
// its digit at 31, at most 7; 0 when that is not a digit.
int HighestRecordIndex();
// The highest UV calibrator position a capability record (40 characters)
// allows: its count of UV positions at 2-4 less one, at least 4.
int HighestUVPositionIn(const char* head);
// Whether the last ReadAperturePlate found plate detection active.
bool PlateDetectionActive();

// ---- records and settings ----
int ReadStatus(char* record);  // `record`: at least 21 bytes
int ReadAperturePlate(char* out);
int ReadHeadCapabilities(char* out);
int ReadCalibrationTable();
int FindCalibrationRecord();
int FindFreeCalibrationRecord();
int RestoreInstrumentSettings();

// ---- connection ----
int OpenInstrumentPort();
int CheckConnection();

}  // namespace gen2
