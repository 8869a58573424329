// The instrument module of the Halset hand-held instruments (driver models
// Halwin and Halsey, one source built once per model): the command table and
// its transactions, the wake-up frame, the parameter registers, set-up,
// status, version, measurement (direct and triggered), calibration on the
// instrument, emulation and the defaults.
//
// The model is chosen when the source is compiled:
//   HALSET_MODEL_NAME       "Halwin" or "Halsey"
//   HALSET_CALVENTO_ID      the profiling id (8, 14)
//   HALSET_TRIGGER_LENGTH   the length of the key notice the trigger waits for (4, 0)
//
// Every transaction goes through the module's port DriverCommPort(); only the
// table commands take the cross-process guard VarneoMutex.  In emulation
// nothing reaches the port: table commands, register reads and writes, the
// wake-up frame and the serial number all have emulated answers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <plat/export.h>

#include "Gen3Interface.h"

#ifndef HALSET_MODEL_NAME
#error "HALSET_MODEL_NAME must name the model"
#endif

namespace halset {

constexpr const char* kModelName = HALSET_MODEL_NAME;
constexpr int kCalventoId = HALSET_CALVENTO_ID;
constexpr int kTriggerNoticeLength = HALSET_TRIGGER_LENGTH;

constexpr int kCommandCount = 14;
constexpr std::size_t kCommandTextMax = 20;
struct TableEntry {
  char command[kCommandTextMax + 1];
  int length;  // expected reply length; 0: no length rule
};
// The module's command table, filled by SetDriverDefaults.
extern std::array<TableEntry, kCommandCount> g_commandTable;

// Indices of the table entries the module uses.
enum : int {
  kMeasure = 0,
  kTriggeredReply = 1,
  kTrigger = 2,
  kVersion = 5,
  kWakeLine = 8,
  kSetUp = 10,
  kCalibrationMode = 13,
};

// A measurement reply holds exactly this many characters.
constexpr std::size_t kMeasurementLength = 668;
constexpr int kValueCount = 40;      // 360 nm to 750 nm
constexpr int kMeasuredCount = 31;   // 400 nm to 700 nm, from index 4
constexpr int kFirstMeasured = 4;

// Fills the state block, the three status texts and the command table.
void SetHalsetDefaults();

// Table command `index` (0 to 13) under the guard: a wake-up line, then up
// to three tries of the command.  0 with `reply`; 116 for an index outside
// the table; else the port's result of the last try (2), `reply` holding
// what that try read.
int SendTableCommand(int index, std::string& reply, int timeoutMs);
// Check byte of a wake-up frame: leading 0x01, 0x02 and 0x06 bytes skipped,
// then each byte: rotate left by one bit, exclusive or.
std::uint8_t RotateXorCheck(const unsigned char* bytes, int n);
// The binary wake-up frame and the wait after it (nothing in emulation).
void SendWakeFrame();
// Register `address` (three hexadecimal digits) into `*value`: 0; 2 no reply
// or a port failure; 120 a reply that is not a decimal number.
int ReadParameterRegister(const char* address, int* value);
// Writes `value` unless the register holds it already, then reads it back:
// 0; 116 when the register did not take the value; a read's failure.
int WriteParameterRegister(const char* address, int value);
// The serial number: the prefix and six digits into `serial` (`size` bytes).
// 0; 112 when the reply does not hold two hexadecimal bytes (`serial`
// untouched); 2 without a reply.
int ReadSerialNumber(char* serial, std::size_t size);
// "p", the nine set-up registers in order, the serial number.  `status`
// (32 bytes, may be null) gets the serial number.  0 or the first failure.
int SetUpInstrument(char* status);
// Letter 1 (calibration) and letter 6 (aperture) of `code` from the
// registers; 0 or the register read's failure (`code` untouched then).
int ReadInstrumentStatus(char* code);
// The first 20 characters of the version reply into `status` (32 bytes).
int ReadVersion(char* status);
// Sets the port up from the state block and opens it (closing it again when
// it is not to be held open); 0 in emulation; else Open's result.
int OpenInstrumentPort();
// Puts the instrument into calibration mode and asks the operator until the
// instrument reports itself calibrated: 0; 101 cancelled while not
// calibrated; a status read's failure.
int CalibrateOnInstrument(char* code);
// Measurement lines of `reply` into data[0..39] (fractions; 0-3 and 35-39
// extended).  0; 116 when the reply is empty, holds fewer than 31 values or
// a value that is not a number (`data` untouched then).  `data` may be null.
int ParseSpectrum(double* data, const std::string& reply);
// A direct measurement: 0 or 116, a port failure.
int ReadMeasurement(char* status, double* data);
// The triggered measurement with its worker: 0, or 122 when the operator
// aborted or the worker failed.  `argument` pointing to a non-zero value asks
// for the on-screen prompt.
int TriggerMeasurement(const int* argument, double* data, char* status);
// The emulated reply of table command `index`.
void EmulateReply(int index, std::string& reply);

// Operation 8 and operation 37 as ReadHead runs them.
int MeasureOperation(double* data, char* status);
int TriggerOperation(const int* argument, double* data, char* status);

// Copies `text` into a caller's status buffer (the driver's 32-byte text).
void SetCallerStatus(char* status, const char* text);

}  // namespace halset

// The Halset interface object: the port is set up by OpenInstrumentPort, so
// ConfigurePort has nothing to do.
class CDriverInterface : public hubrix::gen3::CInstrumentInterface {
 public:
  int ConfigurePort() override { return 0; }
  // Opens the guard and the port, wakes and sets up the instrument and reads
  // its status; offers emulation when the instrument does not answer.
  int Connect(char* status) override;
};

extern "C" HUBRIX_EXPORT int ReadHead(int op, double* data, int* argument, char* status);
