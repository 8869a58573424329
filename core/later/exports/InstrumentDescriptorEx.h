// The state block of a second- or third-generation driver and the module
// globals beside it.
//
// Every later driver links the later framework statically, so each loaded
// driver holds its own copy of everything declared here: one instrument per
// loaded driver.  The record plays the role InstrumentDescriptor plays in the
// first generation, but it has more fields and several stand in another
// order; callers (the control panel's pages among them) rely on the layout,
// so field order and widths are fixed and checked below.  Fields marked
// "reserved" have no user and keep the layout.
//
// The record keeps the first generation's name, stComm: the export set's
// bodies read and write the same logical fields of either block.  A module
// links either the first-generation core or this framework, never both.
//
// nApertureSize has two codings; which one a value is in depends on who
// wrote it:
//   - size code: written by the status decoder and by SetApertureSize, read
//     by IsAperture and GetApertureSize: 0 Large ("N"), 1 Medium ("M"),
//     2 Small ("S"), 3 Ultra Small ("U"), 4 Extra Ultra Small ("A"),
//     -1 Extra Large ("X").  nLensSize uses the same code.
//   - command index into the aperture command table "AX", "AN", "AM", "AS",
//     "AU", "AA" (0 to 5): written by the instrument settings page, read
//     when the instrument's settings are restored and by the <model>SETUP
//     key.  Index = size code + 1 for every size; ApertureIndexFromSize and
//     ApertureSizeFromIndex convert.
#pragma once
#include <cstddef>
#include <cstdint>

#include <plat/module.h>

#include "text/TextHelpers.h"  // SetBoundedText, the rule for every text field

struct InstrumentDescriptorEx {
  char szEmulationName[20];   // model reported by GetEmulationName
  char szInstrumentName[20];  // model reported by GetInstrumentName
  char szPort[20];            // port device name, [MAIN] PORT, at most 19 characters
  std::uint8_t byByteSize;    // [MAIN] BYTESIZE
  std::uint8_t byParity;      // 0 none, 1 odd, 2 even
  std::uint8_t byStopBits;    // 0 one, 1 one and a half, 2 two
  std::int32_t nBaudRate;
  std::int32_t nDefaultBaudRate;
  std::int32_t nCommPortType;  // bits: 1 RS-232, 2 USB, 4 parallel, 8 Ethernet
  std::int32_t nApertureSize;  // two codings, see above
  std::int32_t nDownloadMode;
  std::int32_t nDriverRevision;
  std::int32_t nReserved1;  // reserved
  std::int32_t nGeometry;   // 1: the Ganz/Griesser parameters live in [MAIN]
  std::int32_t nTriggerMode;
  std::int32_t nLensSize;  // size code
  std::int32_t nMeasurementMode;
  std::int32_t nMode;  // 0 reflectance, 1 transmission
  std::int32_t nAngleCount;
  std::int32_t nWavelengthCount;
  std::int32_t nVisibleCount;
  std::int32_t nOJReference;
  std::int32_t nStartingVisible;  // index of the first visible value
  std::int32_t nEndingWavelength;
  std::int32_t nWavelengthInterval;
  std::int32_t nStartingWavelength;
  std::int32_t nReferenceFlashInterval[2];
  char szSerialNumber[40];
  char szSerialPrefix[40];
  std::int32_t nSpecularComponent;  // 0 included (SCI), 1 excluded (SCE)
  std::int32_t nStatusLength;
  std::int32_t nUploadMode;
  // 0 UV included, 1 400 nm cut-off, 2 420 nm, 3 460 nm, 4 UV calibrator,
  // 9 filter position reported as undetermined.
  std::int32_t nUVPosition;
  std::int32_t nVSAVMode;  // 1 after an "A" or "U" aperture plate was seen
  std::uint8_t byReserved2[16];  // reserved
  std::int32_t nReserved3;       // reserved
  std::int32_t bAPHASupported;
  std::int32_t nAsymmetricalTolerancesState;
  std::int32_t bCalibrated;
  std::int32_t bCommunications;
  std::int32_t nCalibrationRequestState;
  std::int32_t bEmulationMode;
  std::int32_t nReserved4;  // reserved
  std::int32_t bHalt;
  std::int32_t nInitialization;
  std::int32_t nOverride;
  std::int32_t nReady;
  std::int32_t nWarnings;
  std::int32_t bSpecularComponentRequired;
  std::int32_t nReserved5;  // reserved
  std::int32_t bAssessmentsSupported;
  std::int32_t bCalibrationFailureModeSupported;
  std::int32_t bShowEmulationStatus;
  std::int32_t bHazeSupported;
  std::int32_t bOJSupported;
  std::int32_t bReflectanceSupported;
  std::int32_t bTransmissionSupported;
  std::int32_t bReflectanceTransmissionSupported;
  std::int32_t bOverLightOverDarkSupported;
  std::int32_t bSCISCESupported;
  std::int32_t bGlossSupported;
  std::int32_t bSCESupported;
  std::int32_t bSCISupported;
  std::int32_t bWorklistSupported;
  std::int32_t nCalventoID;       // registry value CalventoID
  std::int32_t bCalventoEnabled;  // profile every measurement
  std::int32_t bLightLevelTestSupported;
  std::int32_t bTranslucencyCorrectionRequired;
  std::int32_t bSerialEntryRequired;  // the serial number must be entered, with the prefix
  std::int32_t bEmbeddedProfiling;    // the instrument carries its own profile
  std::int32_t bTranslationDisabled;
  std::uint8_t byReserved6[8];  // reserved
  std::int32_t nSpare3;
  std::int32_t nSpare4;
  std::int32_t bHoldPortOpen;  // keep the port open between transactions
};

static_assert(offsetof(InstrumentDescriptorEx, szPort) == 40);
static_assert(offsetof(InstrumentDescriptorEx, byByteSize) == 60);
static_assert(offsetof(InstrumentDescriptorEx, byStopBits) == 62);
static_assert(offsetof(InstrumentDescriptorEx, nBaudRate) == 64);
static_assert(offsetof(InstrumentDescriptorEx, nApertureSize) == 76);
static_assert(offsetof(InstrumentDescriptorEx, nReserved1) == 88);
static_assert(offsetof(InstrumentDescriptorEx, nMode) == 108);
static_assert(offsetof(InstrumentDescriptorEx, nStartingWavelength) == 140);
static_assert(offsetof(InstrumentDescriptorEx, nReferenceFlashInterval) == 144);
static_assert(offsetof(InstrumentDescriptorEx, szSerialNumber) == 152);
static_assert(offsetof(InstrumentDescriptorEx, szSerialPrefix) == 192);
static_assert(offsetof(InstrumentDescriptorEx, nSpecularComponent) == 232);
static_assert(offsetof(InstrumentDescriptorEx, nVSAVMode) == 248);
static_assert(offsetof(InstrumentDescriptorEx, byReserved2) == 252);
static_assert(offsetof(InstrumentDescriptorEx, bAPHASupported) == 272);
static_assert(offsetof(InstrumentDescriptorEx, bEmulationMode) == 292);
static_assert(offsetof(InstrumentDescriptorEx, nWarnings) == 316);
static_assert(offsetof(InstrumentDescriptorEx, bAssessmentsSupported) == 328);
static_assert(offsetof(InstrumentDescriptorEx, bReflectanceSupported) == 348);
static_assert(offsetof(InstrumentDescriptorEx, bSCISCESupported) == 364);
static_assert(offsetof(InstrumentDescriptorEx, bWorklistSupported) == 380);
static_assert(offsetof(InstrumentDescriptorEx, nCalventoID) == 384);
static_assert(offsetof(InstrumentDescriptorEx, bEmbeddedProfiling) == 404);
static_assert(offsetof(InstrumentDescriptorEx, bTranslationDisabled) == 408);
static_assert(offsetof(InstrumentDescriptorEx, nSpare3) == 420);
static_assert(offsetof(InstrumentDescriptorEx, bHoldPortOpen) == 428);
static_assert(sizeof(InstrumentDescriptorEx) == 432);

// ---- Module globals beside the record -----------------------------------------
//
// The record texts below hold their characters plus a terminating NUL, so a
// full record is always a terminated text.

constexpr std::size_t kHeadRecordLength = 40;         // the "H" capability record
constexpr std::size_t kAperturePlateLength = 20;      // the "SX" reply
constexpr std::size_t kStatusRecordLength = 20;       // the status record of every reply
constexpr std::size_t kCalibrationRecordCount = 8;    // the "HC" table
constexpr std::size_t kCalibrationRecordLength = 7;
constexpr std::size_t kStatusTextSize = 8192;         // each of the three status strings
constexpr char kInitialStatusText[] = "CRIILL";

extern InstrumentDescriptorEx stComm;

extern char HeadRecord[kHeadRecordLength + 1];
extern char AperturePlateRecord[kAperturePlateLength + 1];
extern char StatusRecord[kStatusRecordLength + 1];
extern char CalibrationRecord[kCalibrationRecordCount][kCalibrationRecordLength + 1];

// The instrument, calibration and measurement status strings (six-letter
// codes, "CRIILL" at load).
extern char g_szInstrumentStatus[kStatusTextSize];
extern char g_szCalibrationStatus[kStatusTextSize];
extern char g_szMeasurementStatus[kStatusTextSize];

// 1 when calibrations address the reflectance records ("R"), 0 transmission ("T").
extern int g_bReflectanceCalibration;
// Flash counts of a measurement, a white and a black calibration, each 1 to 9.
extern int g_nMeasurementFlashCount;
extern int g_nWhiteFlashCount;
extern int g_nBlackFlashCount;
// Set when a connection to a real instrument succeeded; the dispatcher
// connects first while it is clear.
extern int g_bConnected;
// Set by IsConfiguredToProfile: the [MAIN] settings are not stored at unload.
extern int g_bConfiguredToProfile;
// The module handle handed over by StoreDriverInstance, and the reference
// count the manager keeps through the driver's exports.
extern plat::HMODULE g_hDriverInstance;
extern int g_nReferenceCount;
// The language name SetLanguage stored (at most 31 characters).
extern char g_szLanguage[32];

// Zeroes the record and resets the globals to their state at load (status
// strings "CRIILL", flash counts 1, records empty, flags clear).
void ResetLaterState();

// The defaults every later driver starts from (the second generation's
// defaults column): identity `model`, 40 values 360-750 nm by 10 with 31
// visible from index 4, one angle, status length 17, "COM1:" 19200 8N1 on
// RS-232 held open, driver revision 5, the common capability flags,
// profiling on, serial entry required, reflectance calibration.  A driver's
// defaults routine calls it and then sets what is its own (profile id,
// serial prefix, capability record, ...).
void SetLaterDefaults(const char* model);

// The port defaults: "COM1:" at `baud` (also the default rate), 8 data bits,
// no parity, one stop bit, on RS-232, held open between transactions.
void SetLaterPortDefaults(int baud);

// Conversions between the two codings of nApertureSize (see above); a value
// outside the table gives -2.
int ApertureIndexFromSize(int sizeCode);
int ApertureSizeFromIndex(int commandIndex);
