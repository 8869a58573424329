// The driver state block of a first-generation driver and the module globals
// beside it.
//
// Every first-generation driver library links the driver core statically, so
// each loaded driver holds its own copy of everything declared here: one
// instrument per loaded driver.  Applications and the manager rely on the
// record's layout (field order and widths), so it is fixed and checked below.
//
// How a driver plugs in: it defines the two routines declared at the end of
// this header (its defaults routine and its dispatcher), names its model once
// with HUBRIX_DRIVER_APP (settings/DriverApp.h), and sets its port variants
// (terminator, queue sizes, settings hook; serial/SerialPort.h) and reply
// buffer size in its defaults routine.
#pragma once
#include <cstddef>
#include <cstdint>

#include <plat/export.h>
#include <plat/module.h>

#include "text/TextHelpers.h"  // SetBoundedText, the rule for every text field

struct InstrumentDescriptor {
  char szEmulationName[20];   // model reported to applications
  char szInstrumentName[20];  // the driver's own model
  char szPort[6];             // serial device name, at most 5 characters
  std::uint8_t byByteSize;    // 4 to 8
  std::uint8_t byParity;      // 0 none, 1 odd, 2 even
  std::uint8_t byStopBits;    // 0 one, 1 one and a half, 2 two
  std::int32_t nBaudRate;
  std::int32_t nDefaultBaudRate;
  std::int32_t nCommPortType;  // bits: 1 RS-232, 2 USB, 4 parallel, 8 Ethernet
  std::int32_t nApertureSize;
  std::int32_t nDownloadMode;
  std::int32_t nDriverRevision;
  std::int32_t nGeometry;  // 0 0/45, 1 sphere, 2 goniometric
  std::int32_t nTriggerMode;
  std::int32_t nLensSize;
  std::int32_t nMeasurementMode;
  std::int32_t nMode;  // 0 reflectance, 1 transmission, 2 haze
  std::int32_t nAngleCount;
  std::int32_t nWavelengthCount;
  std::int32_t nVisibleCount;
  std::int32_t nOJReference;
  std::int32_t nStartingVisible;
  std::int32_t nEndingWavelength;
  std::int32_t nWavelengthInterval;
  std::int32_t nStartingWavelength;
  std::int32_t nReferenceFlashInterval[2];
  char szSerialNumber[40];
  char szSerialPrefix[40];
  std::int32_t nSpecularComponent;
  std::int32_t nStatusLength;
  std::int32_t nUploadMode;
  std::int32_t nUVPosition;  // 0 included, 1 excluded, 2 partial
  std::int32_t nVSAVMode;
  std::int32_t bAPHASupported;
  std::int32_t nAsymmetricalTolerancesState;
  std::int32_t bCalibrated;
  std::int32_t bCommunications;
  std::int32_t nCalibrationRequestState;
  std::int32_t bEmulationMode;
  std::int32_t bHalt;
  std::int32_t nInitialization;
  std::int32_t nOverride;
  std::int32_t nReady;
  std::int32_t nWarnings;
  std::int32_t bSpecularComponentRequired;
  std::int32_t bAssessmentsSupported;
  std::int32_t bCalibrationFailureModeSupported;
  std::int32_t bShowEmulationStatus;
  std::int32_t bHazeSupported;
  std::int32_t bOJSupported;
  std::int32_t bOverLightOverDarkSupported;
  std::int32_t bReflectanceSupported;
  std::int32_t bReflectanceTransmissionSupported;
  std::int32_t bSCESupported;
  std::int32_t bSCISupported;
  std::int32_t bTransmissionSupported;
  std::int32_t bWorklistSupported;
  std::int32_t nCalventoID;
  std::int32_t bCalventoEnabled;
  std::int32_t bLightLevelTestSupported;
  std::int32_t bTranslucencyCorrectionRequired;
  std::int32_t bSerialEntryRequired;
  std::int32_t bTranslationDisabled;
  std::int32_t nSpare3;
  std::int32_t nSpare4;
  std::int32_t bHoldPortOpen;
};

static_assert(offsetof(InstrumentDescriptor, szPort) == 40);
static_assert(offsetof(InstrumentDescriptor, byStopBits) == 48);
static_assert(offsetof(InstrumentDescriptor, nBaudRate) == 52);
static_assert(offsetof(InstrumentDescriptor, nReferenceFlashInterval) == 128);
static_assert(offsetof(InstrumentDescriptor, szSerialNumber) == 136);
static_assert(offsetof(InstrumentDescriptor, szSerialPrefix) == 176);
static_assert(offsetof(InstrumentDescriptor, nSpecularComponent) == 216);
static_assert(offsetof(InstrumentDescriptor, nWarnings) == 276);
static_assert(offsetof(InstrumentDescriptor, nCalventoID) == 332);
static_assert(offsetof(InstrumentDescriptor, bHoldPortOpen) == 364);
static_assert(sizeof(InstrumentDescriptor) == 368);

// ---- Module globals ---------------------------------------------------------

// Capacity of the shared reply buffer; a driver uses g_nReplySize bytes of it.
constexpr int kReplyBufferCapacity = 2048;

class CMsgDlg;
class CControlPanel;

extern InstrumentDescriptor stComm;

extern char g_szReply[kReplyBufferCapacity];  // reply buffer shared by all commands
extern int g_nReplySize;                      // bytes of it this driver uses (default 2048)
extern char g_chLastSummary;                  // first summary letter the pre-measure check saw
extern int g_nAttempts;                       // transfer attempts per command
extern char g_szLastCommand[8];               // last command sent (echo detection)
extern char g_szAngleLabels[4][4];
extern char g_szMeasurementStatus[8];  // summary of the last status query or measurement
extern char g_szStatusSummary[8];      // summary of the calibration state ('X' first: not calibrated)
extern char g_szRawStatus[20];         // last status line of the instrument
extern int g_nSelectedAngle;           // `Main` SelectedAngle
extern int g_bPromptForSample;         // set when the pre-measure check calibrated
extern int g_nEmulatedSample;          // next canned emulated measurement
extern int g_nOperationMode;           // `Main` OperationMode: 1 single-angle emulation
extern CControlPanel* g_pControlPanel;  // the open control panel, else null
extern CMsgDlg* g_pConnectDlg;          // the connect dialog while a connection shows it
extern plat::HMODULE g_hDriverInstance;  // handed over by StoreDriverInstance
extern int g_nReferenceCount;
extern char g_szLanguage[32];
extern char g_szStatusLine[80];  // scratch line of the status-line extraction

// The bytes of g_szReply this driver uses: g_nReplySize, kept within the buffer.
std::size_t ReplyBufferSize();
// Clears them.
void ClearReply();

// ---- Supplied by each driver module -----------------------------------------

// Writes the driver's defaults into stComm and the globals; runs once at
// library start, after stComm was zeroed and before the `MAIN` settings are
// loaded.  Sets the status texts, the angle labels, identity, revision,
// spectral range, angle count, geometry, status length, UV position,
// capability flags, port defaults and serial prefix; fields it does not name
// stay 0.  It may read settings of its own and set the port variants.
void SetInstrumentDefaults();

// The instrument module's dispatcher (exported under its plain name).
HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text);
