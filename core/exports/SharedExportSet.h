// The export declarations both driver generations share: every export whose
// plain name and arguments are the same in the first generation's set
// (exports/DriverExports.h) and the later generations' set
// (core/later/exports/LaterExports.h).  Include one of those two headers,
// not this one.
//
// Conventions: integer results are result codes (exports/DriverCodes.h)
// unless a getter returns a value; setters return 0; text getters copy into a
// caller buffer and return 0; flags are 0 or 1.  A null buffer or pointer is
// never written through.  Each text export states the size of the buffer it
// needs; it never writes more, whatever the driver or the instrument sends.
#pragma once
#include <cstddef>
#include <cstdint>

#include <plat/export.h>
#include <plat/module.h>

// Buffer sizes of the text exports (bytes, with the NUL).  A text longer than
// its buffer is cut; nothing is written past the size.
// Names, port, language, status texts, versions and angle labels; also what a
// driver's ReadHead writes into its `text` argument at most.
constexpr std::size_t kExportTextSize = 32;
// GetSerialNumber: the serial-number field holds 39 characters.
constexpr std::size_t kSerialNumberTextSize = 40;
// GetErrorMessage: every result text fits (77 characters at most).
constexpr std::size_t kErrorMessageTextSize = 80;
// GetLightLevelTestResults and GetLightLevelTestErrors: kLightLevelTextSize
// (4096, exports/LightLevelTest.h), cut after the last whole line that fits.

// ---- Module bookkeeping -----------------------------------------------------
HUBRIX_EXPORT int StoreDriverInstance(plat::HMODULE module);
HUBRIX_EXPORT plat::HMODULE GetDriverInstance();
HUBRIX_EXPORT int IncrementReferenceCount();
HUBRIX_EXPORT int DecrementReferenceCount();
HUBRIX_EXPORT int GetReferenceCount();
// 1 when the text does not fit (31 characters at most) and nothing changed.
HUBRIX_EXPORT int SetLanguage(const char* language);
HUBRIX_EXPORT int GetLanguage(char* buffer);  // kExportTextSize

// ---- Port settings (stored, and written to the INI section MAIN) ------------
HUBRIX_EXPORT int GetPort(char* buffer);  // kExportTextSize
// 1 when the name does not fit (5 characters at most) and nothing changed.
HUBRIX_EXPORT int SetPort(const char* port);
HUBRIX_EXPORT int GetBaudRate();
HUBRIX_EXPORT int SetBaudRate(int baudRate);
HUBRIX_EXPORT int GetDefaultBaudRate();
HUBRIX_EXPORT std::uint8_t GetParity();
HUBRIX_EXPORT int SetParity(std::uint8_t parity);
HUBRIX_EXPORT std::uint8_t GetStopBits();
HUBRIX_EXPORT int SetStopBits(std::uint8_t stopBits);
HUBRIX_EXPORT std::uint8_t GetByteSize();
HUBRIX_EXPORT int SetByteSize(std::uint8_t byteSize);
HUBRIX_EXPORT int GetEmulationMode();
HUBRIX_EXPORT int SetEmulationMode(int emulation);

// ---- Identity and spectral geometry ----------------------------------------
HUBRIX_EXPORT int GetEmulationName(char* buffer);   // kExportTextSize
HUBRIX_EXPORT int GetInstrumentName(char* buffer);  // kExportTextSize
HUBRIX_EXPORT int GetDriverRevision();
HUBRIX_EXPORT int GetAngleCount();
HUBRIX_EXPORT int GetGeometry();
HUBRIX_EXPORT int GetStartingWavelength();
HUBRIX_EXPORT int GetEndingWavelength();
HUBRIX_EXPORT int GetWavelengthInterval();
HUBRIX_EXPORT int GetWavelengthCount();
HUBRIX_EXPORT int GetVisibleCount();
HUBRIX_EXPORT int GetStartingVisible();
HUBRIX_EXPORT int GetStatusLength();
HUBRIX_EXPORT int GetOJReference();
HUBRIX_EXPORT int GetCommPortType();
HUBRIX_EXPORT int IsRS232Supported();
HUBRIX_EXPORT int IsUSBSupported();
HUBRIX_EXPORT int IsParallelSupported();
HUBRIX_EXPORT int IsEtherNetSupported();

// ---- Capability flags -------------------------------------------------------
HUBRIX_EXPORT int SCESupported();
HUBRIX_EXPORT int SCISupported();
HUBRIX_EXPORT int APHASupported();
HUBRIX_EXPORT int HazeSupported();
HUBRIX_EXPORT int OJSupported();
HUBRIX_EXPORT int TransmissionSupported();
HUBRIX_EXPORT int ReflectanceSupported();
HUBRIX_EXPORT int ReflectanceTransmissionSupported();
HUBRIX_EXPORT int WorklistSupported();
HUBRIX_EXPORT int OverLightOverDarkSupported();
HUBRIX_EXPORT int AssessmentsSupported();
HUBRIX_EXPORT int CalibrationFailureModeSupported();
HUBRIX_EXPORT int GetSpecularComponentRequired();
HUBRIX_EXPORT int IsLightLevelTestSupported();
HUBRIX_EXPORT int IsTranslucencyCorrectionRequired();
HUBRIX_EXPORT int Calibrated();

// ---- Stored state -----------------------------------------------------------
HUBRIX_EXPORT int GetCommunications();
HUBRIX_EXPORT int SetCommunications(int value);
HUBRIX_EXPORT int GetInitialization();
HUBRIX_EXPORT int SetInitialization(int value);
HUBRIX_EXPORT int GetReady();
HUBRIX_EXPORT int SetReady(int value);
HUBRIX_EXPORT int GetCalibrationRequestState();
HUBRIX_EXPORT int SetCalibrationRequestState(int value);
HUBRIX_EXPORT int GetAsymmetricalTolerancesState();
HUBRIX_EXPORT int SetAsymmetricalTolerancesState(int value);
HUBRIX_EXPORT int GetSpare3();
HUBRIX_EXPORT int SetSpare3(int value);
HUBRIX_EXPORT int GetSpare4();
HUBRIX_EXPORT int SetSpare4(int value);
HUBRIX_EXPORT int GetMeasurementMode();
HUBRIX_EXPORT int SetMeasurementMode(int value);
HUBRIX_EXPORT int GetVSAVMode();
HUBRIX_EXPORT int SetVSAVMode(int value);
HUBRIX_EXPORT int GetTriggerMode();
HUBRIX_EXPORT int SetTriggerMode(int value);
HUBRIX_EXPORT int GetDownloadMode();
HUBRIX_EXPORT int SetDownloadMode(int value);
HUBRIX_EXPORT int GetUploadMode();
HUBRIX_EXPORT int SetUploadMode(int value);
HUBRIX_EXPORT int GetOverride();
HUBRIX_EXPORT int SetOverride(int value);
HUBRIX_EXPORT int GetHalt();
HUBRIX_EXPORT int SetHalt();
HUBRIX_EXPORT int GetMode();
HUBRIX_EXPORT int GetLensSize();
HUBRIX_EXPORT int GetApertureSize();
HUBRIX_EXPORT int GetUVPosition();
HUBRIX_EXPORT int GetReferenceFlashInterval(int index);
HUBRIX_EXPORT int SetReferenceFlashInterval(int index, int value);
HUBRIX_EXPORT int EnableCalvento();
HUBRIX_EXPORT int DisableCalvento();
HUBRIX_EXPORT int TranslationDialog();

// ---- Connection and identity ------------------------------------------------
HUBRIX_EXPORT int InitializeDriver();
HUBRIX_EXPORT int GetSerialNumber(char* buffer);  // kSerialNumberTextSize
HUBRIX_EXPORT int IsValidInstrument();
HUBRIX_EXPORT int GetFirmwareVersion(char* buffer);  // kExportTextSize
HUBRIX_EXPORT int GetDriverVersion(char* buffer);    // kExportTextSize

// ---- Status texts (kExportTextSize) -----------------------------------------
HUBRIX_EXPORT int GetCalibrationStatus(char* buffer);
HUBRIX_EXPORT int GetMeasurementStatus(char* buffer);
HUBRIX_EXPORT int GetCurrentStatus(char* buffer);

// ---- Modes and optics -------------------------------------------------------
HUBRIX_EXPORT int SetMode(int mode);
HUBRIX_EXPORT int SetSpecularComponent(int value);
HUBRIX_EXPORT int GetSpecularComponent();
HUBRIX_EXPORT int IsLens(int size);
HUBRIX_EXPORT int IsAperture(int size);
HUBRIX_EXPORT int SetLensSize(int size);
HUBRIX_EXPORT int SetApertureSize(int size);
HUBRIX_EXPORT int SetUVPosition(int position);
HUBRIX_EXPORT int SetUVIncluded();
HUBRIX_EXPORT int SetUVExcluded();
HUBRIX_EXPORT int IsUVIncluded();
HUBRIX_EXPORT int IsUVExcluded();
HUBRIX_EXPORT int IsUVPartial();
HUBRIX_EXPORT int GetAngleLabel(int index, char* buffer);  // kExportTextSize
HUBRIX_EXPORT int SetWavelengthInterval(int interval);

// ---- Measurement and calibration --------------------------------------------
// `data` holds GetAngleCount() x GetWavelengthCount() doubles.
HUBRIX_EXPORT int PerformMeasurement(double* data);
HUBRIX_EXPORT int PerformRemoteMeasurement(double* data);
HUBRIX_EXPORT int PerformCalibration();
HUBRIX_EXPORT int PerformWhiteCalibration();
HUBRIX_EXPORT int PerformBlackCalibration();

// ---- Other operations -------------------------------------------------------
HUBRIX_EXPORT int GetGanzGriesserParameters(double* phi, double* d, double* bandwidth, double* p,
                                            double* q, double* c, double* m, double* n, double* k);
HUBRIX_EXPORT int GetErrorMessage(int code, char* buffer);  // kErrorMessageTextSize
HUBRIX_EXPORT int PerformLightLevelTest();
HUBRIX_EXPORT int GetLightLevelTestResults(char* buffer);  // kLightLevelTextSize
HUBRIX_EXPORT int GetLightLevelTestErrors(char* buffer);   // kLightLevelTextSize
HUBRIX_EXPORT int ControlPanel();
// ReadHead, the instrument module's dispatcher, is declared with each
// generation's state block (exports/InstrumentDescriptor.h) or export set
// (later: exports/LaterExports.h); GetInstrumentStatus, whose arguments
// differ, in each generation's export header.

// ---- Translation ------------------------------------------------------------
// (The first generation's three hooks are in exports/DriverExports.h.)
// The four system functions the translation hooks replace, in this order:
// menu load, modeless dialog from a template, property sheet, string load.
constexpr int kTranslationTargetCount = 4;
HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* module, void** functions);
