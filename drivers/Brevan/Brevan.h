// The Brevan instrument module: a sphere spectrophotometer for reflectance
// and transmission with three lens positions and a specular port.  It
// answers single-letter binary commands, reports its positions in one
// status byte and delivers raw detector energies (2000-byte blocks of 1000
// samples, low byte first), which the driver turns into reflectance with the
// black-trap and white-tile energies it keeps per measuring setting.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brevan {

// ---- Sizes -------------------------------------------------------------------

inline constexpr char kModelName[] = "Brevan";
inline constexpr int kSamples = 1000;
inline constexpr std::size_t kBlockBytes = 2 * kSamples;
inline constexpr int kChannels = 31;  // 400 nm to 700 nm in 10 nm steps
inline constexpr int kSteps = 40;     // 360 nm to 750 nm
inline constexpr int kFirstChannelIndex = 4;

using Samples = std::array<std::uint16_t, kSamples>;
using Energies = std::array<int, kChannels>;
using Pulses = std::array<int, kChannels>;
using TileValues = std::array<double, kChannels>;

// Result codes of the settings loader beside the core's.
inline constexpr int kResultPulsesMissing = 300;
inline constexpr int kResultTilesMissing = 301;

// The window of a pulse number must lie within the 1000 samples: the narrow
// window reaches 25 below and 23 above it.
inline constexpr int kLowestPulse = 25;
inline constexpr int kHighestPulse = 976;
inline constexpr int kDefaultMechanicalOffset = 4096;

// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

// Wavelength of channel `c` (400 + 10 c).
constexpr int ChannelWavelength(int c) { return 400 + 10 * c; }

// ---- BrevanEnergy.cpp: samples, channel energies, reflectance --------------

// The smoothing weights: wide (99 values, half-width 49) and narrow (49
// values, half-width 24), index k + half-width for offset k.
const std::array<double, 99>& WideWeights();
const std::array<double, 49>& NarrowWeights();
// Sample i = byte 2i + 256 x byte 2i + 1.
Samples DecodeSamples(const unsigned char* block);
// The 31 channel energies from the samples at the pulse numbers.  A pulse
// number whose window would reach outside the samples gives the channel 0
// and the result false; nothing outside the samples is read.
bool ConvertEnergies(const Samples& samples, const Pulses& pulses, Energies& energies);
// The 40 spectral values from sample, black and white energies and the tile
// values (percent).  False, and `values` untouched, when a channel's white
// energy is not above its black energy.
bool ComputeReflectance(double* values, const Energies& sample, const Energies& black,
                        const Energies& white, const TileValues& tile);
// True when every channel's white energy lies above its black energy.
bool WhiteAboveBlack(const Energies& black, const Energies& white);

// ---- BrevanSettings.cpp: the per-setting stores and their validation -------

// Text `id` of the string table with its "%s" replaced by `arg`.
std::string TextWith(unsigned id, const std::string& arg);

struct BrevanState {
  Pulses pulses{};
  TileValues tiles{};
  Energies black{};
  Energies white{};
  Energies sample{};
  int mechanicalOffset = kDefaultMechanicalOffset;
  int showWarnings = 1;
  // Lens and specular digits of the last status query; '\0' until the first,
  // so the first query loads the setting.
  char lens = '\0';
  char specular = '\0';
};
extern BrevanState g_brevan;

// "LAV", "SAV", "USAV" for lens digits '0' to '2', else "NONE".
const char* AreaName(char lens);
// "SCI", "SCE" for specular digits '0', '1', else "NONE".
const char* SpecularName(char specular);
// "TRANSMISSION", or area "_" specular.
std::string SettingStem(char lens, char specular, bool transmission);
// The stem of the current setting (digits of the last query, stComm.nMode).
std::string CurrentStem();

// A stored number: nullopt when missing, not a number or below 0.
std::optional<long long> ParseStoredInteger(const std::string& text);
std::optional<double> ParseStoredDecimal(const std::string& text);

int LoadSettings();
int LoadBlackEnergies();
int LoadWhiteEnergies();
void StoreBlackEnergies();
void StoreWhiteEnergies();
void ClearEnergies(const std::string& stem);
void StoreCalibrationDate();
void ClearCalibrationDate(const std::string& stem);
// Seconds since 1970 of the current setting's calibration; nullopt when none.
std::optional<long long> ReadCalibrationDate();
// Loads both energy sets of the current setting and sets raw status
// characters 1 (black) and 0 (white) from what was stored.
void LoadCalibrationEnergies();
int ValidateCalibrationData();
bool PulsesValid(const Pulses& pulses);
bool TilesValid(const TileValues& tiles);
// The sets the Calibration Data dialog edits, as stored.
struct CalibrationData {
  int mechanicalOffset = kDefaultMechanicalOffset;
  std::array<Pulses, 3> pulses{};       // LAV, SAV, USAV
  std::array<TileValues, 7> tiles{};    // LAV_SCI ... USAV_SCE, TRANSMISSION
  // The texts as read ("section/key"), so that saving rewrites only what changed.
  std::map<std::string, std::string> stored;
};
extern const char* const kTileSetStems[7];
CalibrationData ReadCalibrationData();
void StoreShowWarnings(int show);
// False when the INI could not be written (nothing is then written).
bool WriteCalibrationData(const CalibrationData& data);

// ---- BrevanModule.cpp: exchanges, status, calibration, dispatcher ----------

// True while emulation is in force: decided at each connect (COMM_INIT) for
// every exchange; before the first connect the settings decide.
bool Emulating();
// Copies `source` into the dispatcher's text (null: nothing), cut to kTextSize.
void CopyText(char* text, const char* source);
// Raw status characters 3, 5 and 6 from a status byte, then the summary
// into g_szMeasurementStatus.
void DecodeStatusByte(unsigned char status);
// The six letters of the raw status (summary holds 7 bytes).
void BuildStatusSummary(char* summary);
int QueryStatus();
int ConnectInstrument();
int QuerySerialNumber(char* text);
int CheckPosition();
int CalibrationCheck();
int Calibrate();
int RunBlackCalibration();
int RunWhiteCalibration();
int MeasureEnergy(int kind);
int Measure(double* data);
int SetSpecular(int position);
int ReportInstrumentErrors();

// ---- BrevanLine.cpp: the exchanges on the line -----------------------------

// The reply of the last exchange: its bytes before the prompt.
struct LineReply {
  std::string bytes;
};
extern LineReply g_lastReply;
// A command answered by a text line ending CR LF '>' (the serial number).
int ExchangeLine(const char* command, std::uint32_t quietMs);
// A command (with its payload bytes) answered by one status byte: the first
// byte is taken by count, the rest up to the prompt is kept as well, so a
// reply of more than one byte shows.
int ExchangeStatus(const std::string& command, std::uint32_t quietMs);
// "D": exactly kBlockBytes by count, then the prompt.
int ExchangeBlock(std::uint32_t quietMs);
// "M" with the offset as two bytes, low byte first; no reply is read.
int SendWithPayload(int offset);

// ---- BrevanEmulation.cpp ---------------------------------------------------

inline constexpr int kMeasurementBlocks = 13;
// Fills g_lastReply with the emulated answer to `command`.
void EmulateReply(const std::string& command);
// The emulation's data resources: BLACK_CAL_ENERGY, WHITE_CAL_ENERGY and
// block `n` of MEASUREMENT_ENERGY; null when absent or short.
const unsigned char* EnergyResource(const char* name, std::size_t blocks, std::size_t index);
void ResetEmulation();

// ---- BrevanPanel.cpp: the control panel and the Calibration Data dialog ----

// The driver's control panel, which the `ControlPanel` export runs (handed
// to the core in the defaults): the modal panel's result, -1 when it cannot
// be shown.
int RunBrevanControlPanel();
// Runs the Calibration Data dialog; IDOK or IDCANCEL (-1 when it cannot be
// shown); *changed tells whether the caller should reload the settings.
int RunCalibrationDataDialog(bool* changed);
// The calibration date as the "intl" profile section formats it.
std::string FormatCalibrationDate(long long seconds);

}  // namespace brevan
