// The instrument module of the Cresk 16-channel filter instrument: CR-ended
// commands with fixed-length replies, identity, the channel counts and their
// ratios, the black-trap and white-tile calibration with its range checks,
// measurement with the spectral conversion, status, connection, the tile
// data files and the emulation simulator.
//
// Every command goes through Transact, which holds the cross-process guard
// VarneoMutex for its exchange only; in emulation the simulator answers.
#pragma once
#include <array>
#include <cstddef>
#include <string>

#include <plat/export.h>

#include "Gen3Interface.h"

namespace cresk {

constexpr const char kModelName[] = "Cresk";
constexpr int kChannels = 16;  // 400 nm to 700 nm at 20 nm
constexpr int kMeasurementBytes = 224;
constexpr int kIdentityBytes = 64;
constexpr int kResetBytes = 4;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kCommandTimeoutMs = 30000;
constexpr int kTries = 3;

// Channel kinds of MeasureChannels.
constexpr int kWhiteTile = 6;
constexpr int kBlackTrap = 22;

using Channels = std::array<double, kChannels>;
using Counts = std::array<long, kChannels>;

// The six channel arrays: references (RW, RS), measured standards (WW, WS),
// gain and offset (A1, A0).
struct ChannelState {
  Channels RW{}, RS{}, WW{}, WS{}, A1{}, A0{};
};
ChannelState& Arrays();
void ClearArrays();

// The command under the guard: `count` bytes into `reply` (0: nothing read).
// Up to three tries while the result is 119.  0; 2 port not openable; 119
// time-out; 111 line failure; 1 the simulator's unknown command.
int Transact(const char* command, std::string& reply, int count, int timeoutMs);

// "Cresk" and the integer part of the identity's first field.  Only an
// identity of the instrument's shape is read: eight fields of digits, a
// point and two decimals, each followed by a comma.  0; the transfer's
// failure; 1 a reply of another length; 112 a reply of that length in
// another shape, or a first field below 0 (`serial` untouched on every
// failure).
int ReadIdentity(char* serial, std::size_t size);
// The second field without its leading '0' characters; the same results
// (`version` untouched on every failure).
int ReadEpromVersion(std::string& version);
int ResetAndIdentify(char* serial, std::size_t size, std::string& version);

// The 16 groups of an "MM" reply into ratios (and counts).  0; 102 a reply
// that is not exactly 224 characters or a group that is not two counts of a
// sign ('+' or '-') and six digits (nothing written); 116 a reference below
// 2 (that channel's ratio 0).
int ParseChannels(const std::string& reply, Channels& ratios, Counts* samples = nullptr,
                  Counts* references = nullptr);
// A standard's measurement (kind kWhiteTile or kBlackTrap): 0, 102 a failed
// or short reply (nothing logged or saved), 116.
int MeasureChannels(int kind, Channels& ratios);
// The counts of the last measurement of a standard (kind as above), kept
// until the calibration they belong to passed.
struct StandardCounts {
  Counts samples{}, references{};
  bool measured = false;
};
StandardCounts& TheStandardCounts(int kind);
// Writes the counts measured by a calibration that passed into the
// instrument's file (nothing in emulation).
void SaveStandardCounts();
int MeasureWhiteTile(Channels& WW);
int MeasureBlackTrap(Channels& WS);

// The range checks: 0, or 301 with the first failing channel's message
// logged (when `log`).  The measured standards also fail a channel whose
// white value does not exceed its black one (no usable gain).
int CheckReferenceRemissions(const Channels& RW, const Channels& RS, bool log = true);
int CheckMeasuredStandards(const Channels& WW, const Channels& WS, bool log = true);
int CheckWhiteMeasurement(const Channels& WW, bool log = true);
int CheckBlackMeasurement(const Channels& WS, bool log = true);
// The message of the first failing channel of a check ("" when none).
std::string RangeMessage(const Channels& white, const Channels& black, int check);

int CalibrateTiles();
void BuildStatus(char* code);
// The corrected spectrum into `data` (20 values, or 40 at a 10 nm interval).
int ConvertSpectrum(double* data, const std::string& reply);
int MeasureSpectrum(double* data);
int MeasureOperation(double* data, char* status);

int OpenInstrumentPort();
void SetCallerStatus(char* status, const char* text);
void SetCreskDefaults();

// ---- Tile data files -------------------------------------------------------
// <driver folder>\Cresk\<serial>.INI, or <the module's folder>\<serial>.INI
// when no driver folder is set; created (with its folders) when missing.
// Empty without a serial number: then nothing is read (every value missing)
// or written.  In emulation the file is read, never made or written: the
// records are the real instrument's.
std::string TileDataPath();
void ReadReferenceRemissions(Channels& white, Channels& black);
int WriteReferenceRemissions(const Channels& white, const Channels& black);
int LoadReferenceRemissions(Channels& RW, Channels& RS);
void SaveWhiteChannels(const Counts& samples, const Counts& references);
void SaveBlackChannels(const Counts& samples, const Counts& references);
// The tile dialog with the two tables: true (OK) with the values edited.
bool RunRemissionDialog(Channels& white, Channels& black);

// The emulation simulator.
class CInstrumentSimulator {
 public:
  // 0 with the reply; 1 (after the message) for an unknown command.
  int Answer(const char* command, std::string& reply);
  static std::string CannedChannels(int kind);

 private:
  int m_next = 0;
};
CInstrumentSimulator& Simulator();

void ResetModuleState();

}  // namespace cresk

class CDriverInterface : public hubrix::gen3::CInstrumentInterface {
 public:
  int ConfigurePort() override;
  int Connect(char* status) override;
};

extern "C" HUBRIX_EXPORT int ReadHead(int op, double* data, int* argument, char* status);
