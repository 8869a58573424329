// The instrument module of the Tamberly 0/45 bench instrument: framed,
// check-summed requests with fixed-length replies, the mode and device
// records and their decoding into the status letters, the position and
// calibration checks, calibration, measurement, the standardization modes
// stored in the instrument, connection, the [MAIN] keys and the emulation
// simulator.
//
// Every request goes through Transact, which holds the cross-process guard
// VarneoMutex for its exchange only; in emulation the simulator answers and
// nothing reaches the port.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <plat/export.h>

#include "Gen3Interface.h"

namespace tamberly {

constexpr const char kModelName[] = "Tamberly";
constexpr const char kSerialPrefix[] = "QZ";
constexpr int kSlotCount = 20;

// Reply lengths (bytes) and time-outs (ms) of the requests.
constexpr int kStatusReplyBytes = 1;
constexpr int kDeviceReplyBytes = 19;
constexpr int kErrorReplyBytes = 42;
constexpr int kMeasureReplyBytes = 263;
constexpr int kStandardizeReplyBytes = 15;
constexpr int kMotorReplyBytes = 14;
constexpr int kModeReplyBytes = 45;
constexpr int kShortTimeoutMs = 5000;
constexpr int kRecordTimeoutMs = 15000;
constexpr int kLongTimeoutMs = 45000;

constexpr int kValueCount = 40;     // 360 nm to 750 nm at 10 nm
constexpr int kMeasuredCount = 31;  // 400 nm to 700 nm
constexpr int kFirstMeasured = 4;

// The request frame: 0x01, "%3.3x" payload length, "1", payload, "%4.4X"
// sum of every byte before it.
std::string FrameCommand(std::string_view payload);

// A standardization-mode record (the 45-byte reply to an "F" request).
struct ModeRecord {
  std::string slot = "0000", uv = "0000", lens = "0000", plate = "0000";
  std::string flags = "000", primary = "00000000", secondary = "00000000";
  bool Standardized() const { return flags == "111"; }
};
// False when the reply is shorter than a record (the record untouched).
bool ParseModeRecord(const std::string& reply, ModeRecord* record);
// "%4.4X" of a slot number.
std::string SlotText(int slot);

// The request under the guard: the reply's `count` bytes into `reply`
// (emptied on a failure).  0; 2 port not openable (or the simulator's
// refusal); 119 time-out; 111 line failure.
int Transact(std::string_view payload, std::string& reply, int count, int timeoutMs);
// True when `reply` starts with the first character of the last request's
// payload (a line that loops back).
bool IsEcho(const std::string& reply);

// Status letters: the current mode and device records decoded into the
// instrument status and the descriptor fields.
void DecodeStatus(const ModeRecord& mode, const std::string& device);
int RefreshStatus();
int SyncMode();
int SetTransmission();
int SetReflectance();
int CheckPositionsForCalibration();
int CheckPositions(int prompt);
bool CheckCalibrated(const char* code);
int CheckTransmissionPositions();
int Calibrate();

// Motor `item` ('1' to '5'): a move to `position` (0 or 2), a query (0 with
// the position, or 2 with "FFFF").
int MoveMotor(char item, const char* position);
int QueryMotor(char item, std::string& position);
// The device record's plate ("0000" none) and UV character.
int ReadDevice(std::string& plate, char* uv);

// The measurement into `data`, by the wavelength interval: 20 values at
// 20 nm (400 to 700 nm at 2..17) or 40 at 10 nm (400 to 700 nm at 4..34).
// 0; 110 echo; 101 not standardized; 111 a short reply; 120 a value that is
// not a finite single (`data` untouched on every failure).
int MeasureSpectrum(double* data);
int ParseSpectrum(const std::string& reply, double* data, int interval);

int ReadMode(int slot, ModeRecord* record);           // slot -1: the current mode
int WriteMode(int slot, const ModeRecord& record);
int DeleteMode(int slot);
int FindStandardizationMode(const std::string& uv, const std::string& lens, const std::string& plate);
int FindFreeSlot();
// The mode record last read for the current mode (empty slot text: none yet).
const ModeRecord& CurrentRecord();

// The operations of ReadHead that are more than a line.
int MeasureOperation(double* data, char* status);
int PreMeasurementCheck(int result);
int CalibrateOperation(char* status);

int OpenInstrumentPort();
void SetCallerStatus(char* status, const char* text);
int ApertureAtCalibration();

// [MAIN]: WARNINGS, MODE, HOLD_PORT_OPEN and the standardization keys.
// `withInstrument`: the current mode is read from the instrument first (and,
// loading, the stored mode selected); else only the file and the last
// record known are used.
void ExchangeSettings(bool store, bool withInstrument);

// The emulation simulator.
class CInstrumentSimulator {
 public:
  CInstrumentSimulator();
  // 0 with the reply, 1 without one.
  int Answer(std::string_view payload, std::string& reply);

 private:
  std::array<ModeRecord, kSlotCount> m_modes;
  int m_nextMeasurement = 0;
};
CInstrumentSimulator& Simulator();

// The descriptor's defaults and the three status texts.
void SetTamberlyDefaults();

// Before every step on the instrument's state (every request runs it): the
// first step in emulation takes a copy of the real instrument's module
// state, the first step out of it gives the copy back.
void FollowEmulation();

// The module's state to its load-time values (tests).
void ResetModuleState();

}  // namespace tamberly

class CDriverInterface : public hubrix::gen3::CInstrumentInterface {
 public:
  int ConfigurePort() override;
  int Connect(char* status) override;
};

extern "C" HUBRIX_EXPORT int ReadHead(int op, double* data, int* argument, char* status);
int TamberlyIsConfiguredToProfile(int* out, char* text);
