// The export set of every later driver module (second generation, third
// generation, the 6.8 drivers) and what a driver module supplies to it.
//
// The framework (hubrix-later) carries one export machinery for all later
// drivers: 148 plain functions in every module, plus the optional ones a
// module defines itself (AdjustUVChannels, DecipherErrorMessage,
// EnterSerialNumber, UnsolicitedSpectrophotometerData).  A second-generation
// module defines the first three and so exports 151.  The set is the first
// generation's (exports/SharedExportSet.h) without PerformMeasurement_1 and
// the three translation hooks, with GetInstrumentStatus taking a flag, and
// with the later additions declared below.
//
// A driver module supplies, once in its sources (or through its framework):
//   - ReadHead, its dispatcher (exported);
//   - CreateDriverInterface, a new object of its CDriverInterface;
//   - the export ControlPanel;
//   - TheExportVariant, what differs between the frameworks (see below).
// Optional exports are looked up by plain name in the module's own handle
// (the one StoreDriverInstance stored) at every call; a module without them
// simply skips the step (GetErrorMessage then gives -1).
//
// Conventions as in exports/SharedExportSet.h: a null buffer or pointer is
// never written through; text exports never write more than their size.
#pragma once
#include <cstddef>
#include <cstdint>

#include <plat/export.h>
#include <plat/module.h>

#include "exports/SharedExportSet.h"
#include "profile/LaterProfileClient.h"

class CInstrumentInterface;

// The size of the private text buffers the exports hand to ReadHead; a
// dispatcher writes at most this many bytes (with the NUL) into `text`.
constexpr std::size_t kReadHeadTextSize = 8192;
// GetDigitalSignature: the signature text ("V2", CR, "created=" and a date)
// is cut to this many bytes with the NUL.
constexpr std::size_t kSignatureTextSize = 128;

// ---- Supplied by the driver module ---------------------------------------------

// The instrument module's dispatcher (exported under its plain name).
HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text);

// A new object of the driver's CDriverInterface, which the caller deletes;
// null when it cannot be made (the exports then give the results the
// interface object's description names: 114 for the profiling step and
// GetDigitalSignature, 1 for IsConfiguredToProfile and
// IsEmbeddedProfileExpired, 0 for the others).
CInstrumentInterface* CreateDriverInterface();

// ControlPanel() is exported by the driver module or its framework
// (declared in exports/SharedExportSet.h).

// ---- The optional exports, found by plain name ---------------------------------
//
// The signatures under which the exports call them: exports/OwnExports.h
// (AdjustUVChannels, DecipherErrorMessage, UnsolicitedSpectrophotometerData,
// found through FindOwnExport on g_hDriverInstance); EnterSerialNumber(entry
// out, model, prefix) as serial/SerialNumberEntry.h gives it.

// ---- The later additions and the exports whose form is the later one -----------

HUBRIX_EXPORT int GetInstrumentStatus(char* text, int flag);  // kExportTextSize

HUBRIX_EXPORT int GetDigitalSignature(char* text);  // kSignatureTextSize
HUBRIX_EXPORT int GlossSupported();
HUBRIX_EXPORT int SCISCESupported();
HUBRIX_EXPORT int IsProfiled();
HUBRIX_EXPORT int IsConfiguredToProfile(int* out, char* text);

// `data` of the SCI/SCE forms holds 80 values: SCI at 0..39, SCE at 40..79;
// `status` holds the SCI status string at 0 and the SCE one at 8.
HUBRIX_EXPORT int PerformMeasurement_SCI_SCE(double* data, char* status);
HUBRIX_EXPORT int PerformTriggerMeasurement(double* data, int showMessage);
HUBRIX_EXPORT int PerformTriggerMeasurement_SCI_SCE(double* data, int showMessage);
HUBRIX_EXPORT int PerformGlossMeasurement(double* data, char* status, int gloss);
HUBRIX_EXPORT int PerformRemoteGlossMeasurement(double* data, char* status, int gloss);
HUBRIX_EXPORT int UnsolicitedCallback(std::intptr_t value);

HUBRIX_EXPORT int DisableEmbeddedCalvento();
HUBRIX_EXPORT int EnableEmbeddedCalvento();
HUBRIX_EXPORT int GetEmbeddedProfile(char* text);
HUBRIX_EXPORT int IsEmbeddedCalventoEnabled();
HUBRIX_EXPORT int IsEmbeddedCalventoSupported();
HUBRIX_EXPORT int IsEmbeddedProfileExpired();
HUBRIX_EXPORT int ResetEmbeddedCalventoExpiration();
HUBRIX_EXPORT int SendEmbeddedProfile(char* profile, int length);
HUBRIX_EXPORT int SetEmbeddedProfileDaysToExpiration(int days);

// ---- What differs between the frameworks ---------------------------------------

namespace hubrix::later {

// Chosen once per module: the framework (drivers/gen2, drivers/gen3, the 6.8
// framework) or the driver defines TheExportVariant() and returns a static
// object, best with designated initialisers so that members added later
// keep their defaults:
//   const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
//     static const ExportVariant variant{.selectLens = &SelectLens, .selectAperture = &SelectAperture};
//     return variant;
//   }
// A null member takes the behaviour written beside it.
struct ExportVariant {
  // SetLensSize and SetApertureSize: the instrument module's selection
  // (second generation: SelectLens, SelectAperture).  Null: 0 without
  // traffic and without changing nLensSize or nApertureSize.
  int (*selectLens)(int size) = nullptr;
  int (*selectAperture)(int size) = nullptr;

  // The profiling step's log lines (third generation: the diagnostics log's
  // Write and WriteValues).  Null: no log lines.
  void (*logText)(const char* text) = nullptr;
  void (*logValues)(const double* values, int count) = nullptr;

  // The profiling step without a kind (6.8: its profile client corrects
  // through the main interface only): every correction is a reflectance one,
  // and the SCI/SCE exports take only the specular letters of the status.
  bool profileWithoutKind = false;

  // IsConfiguredToProfile, for a framework with its own form (6.8: reports
  // the expiry options in `text`, changes nothing).  Null: the interface
  // object's IsConfiguredToProfile.
  int (*isConfiguredToProfile)(int* out, char* text) = nullptr;

  // The form of the profile clients the exports make (third generation:
  // ThirdDriver, whose clients show the object's errors).  The 6.8 drivers
  // and Kelsing keep the driver form: an error of the object is a failed
  // correction, never a message in the middle of a measurement.
  CProfileClient::Form profileForm = CProfileClient::Form::Driver;
};

// Defined once by the framework or the driver module.
const ExportVariant& TheExportVariant();

// The profiling step run by the measurement exports after a successful
// measurement: corrects `values` (nWavelengthCount values; a 20-value
// spectrum is corrected through a 40-value copy at 10 nm, its 20 nm points
// copied back; other counts are left alone) with the module's profile for
// szSerialNumber.  `specular` as nSpecularComponent (0 included, 1
// excluded); `kind` as nMode (0 reflectance, 1 transmission).  Clears, then
// sets the profiled flag that IsProfiled reports.  Result 0, 114 (no interface
// object), the profile load's result (for instance 401: no profile for the
// serial number), or 125 (the profile object failed).  Writes the log lines
// through the variant's hooks when they are set.
int ApplyCalventoProfile(double* values, int specular, int kind);

// The profiled flag of the last measurement (IsProfiled).
int ProfiledFlag();

}  // namespace hubrix::later
