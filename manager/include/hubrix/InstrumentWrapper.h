// CInstrumentWrapper: an application's way to an instrument driver.
//
// The wrapper loads one driver library by path and forwards each method to
// the driver export of the matching name, looked up at the moment of every
// call.  It keeps no data of its own: every wrapper object in the process
// talks to the same driver through one module-wide driver handle, and the
// driver keeps the reference count that decides when its library is freed.
//
// A method whose export is missing (or that is called while no driver is
// loaded) returns its fallback instead: -1 for most, 0 for the Is... and
// capability queries, 255 for the byte getters; text getters then copy their
// fallback text ("" or, for the serial number, "n/a") into the buffer.
//
// Buffers: text getters write what the driver writes (at least 32 bytes, as
// the driver export set documents); GetDigitalSignature copies up to 4096
// bytes.  Callers serialise their calls.
#pragma once
#include <cstdint>
#include <string>

#include <plat/export.h>
#include <plat/module.h>
#include <plat/types.h>

class HUBRIX_CLASS_EXPORT CInstrumentWrapper {
 public:
  CInstrumentWrapper() = default;
  CInstrumentWrapper(const CInstrumentWrapper&) {}
  CInstrumentWrapper& operator=(const CInstrumentWrapper&) { return *this; }
  virtual ~CInstrumentWrapper() = default;

  virtual int InitInstance();  // 1

  // ---- loading ----------------------------------------------------------
  // 1 when the library at `path` is bound (a library already loaded by
  // another wrapper is shared and only its count raised; another driver
  // bound before is unloaded once first); 0 when it cannot be loaded, with
  // the previous driver left bound.
  int Load(const char* path);
  // Lowers the driver's count; at zero the driver is told COMM_CLOSE and its
  // library freed.  A driver without GetReferenceCount stays loaded.  0.
  int Unload();

  // ---- bookkeeping -------------------------------------------------------
  int ReadHead(int operation, double* data, int* argument, char* text, int unused = 0);
  int StoreDriverInstance(plat::HMODULE instance);
  plat::HMODULE GetDriverInstance();  // null when missing or no driver
  int IncrementReferenceCount();
  int DecrementReferenceCount();
  int GetReferenceCount();

  // ---- port settings and language ------------------------------------------
  int GetPort(char* buffer);
  int SetPort(const char* port);
  int GetLanguage(char* buffer);
  int SetLanguage(const char* language);
  plat::BYTE GetParity();
  int SetParity(plat::BYTE parity);
  plat::BYTE GetByteSize();
  int SetByteSize(plat::BYTE byteSize);
  plat::BYTE GetStopBits();
  int SetStopBits(plat::BYTE stopBits);
  int GetBaudRate();
  int SetBaudRate(int baudRate);
  int GetDefaultBaudRate();
  int GetEmulationMode();
  int SetEmulationMode(int emulation);

  // ---- identity and status texts --------------------------------------------
  int GetEmulationName(char* buffer);
  int GetInstrumentName(char* buffer);
  int GetDriverVersion(char* buffer);
  int GetFirmwareVersion(char* buffer);
  int GetPROMNumber(char* buffer);
  int GetSerialNumber(char* buffer);  // "n/a" and -1 when missing
  int GetMeasurementStatus(char* buffer);
  int GetCalibrationStatus(char* buffer);
  int GetInstrumentStatus(char* buffer);
  int GetCurrentStatus(char* buffer);
  std::string GetCurrentStatus();  // through an 80-character buffer; "" when missing
  int GetAngleLabel(char* buffer, int index);
  int GetDigitalSignature(char* buffer);  // "V1" and -1 when missing
  int GetErrorMessage(int code, char* buffer);

  // ---- spectral geometry and capabilities ------------------------------------
  int GetAngleCount();
  int GetWavelengthCount();
  int GetStartingWavelength();
  int GetEndingWavelength();
  int GetWavelengthInterval();
  int SetWavelengthInterval(int interval);
  int GetStartingVisible();
  int GetVisibleCount();
  int GetGeometry();
  int GetStatusLength();
  int GetOJReference();
  int OJSupported();
  int HazeSupported();
  int APHASupported();
  int TransmissionSupported();
  int ReflectanceSupported();
  int WorklistSupported();
  int AssessmentsSupported();
  int OverLightOverDarkSupported();
  int ReflectanceTransmissionSupported();
  int CalibrationFailureModeSupported();
  int SCISCESupported();
  int IsSCISupported();
  int IsSCESupported();
  int GlossSupported();
  int IsLightLevelTestSupported();
  int IsTranslucencyCorrectionRequired();
  int Calibrated();

  // ---- stored state ----------------------------------------------------------
  int GetMode();
  int SetMode(int mode);
  int GetMeasurementMode();
  int SetMeasurementMode(int mode);
  int GetDownloadMode();
  int SetDownloadMode(int mode);
  int GetUploadMode();
  int SetUploadMode(int mode);
  int GetSpecularComponent();
  int SetSpecularComponent(int value);
  int GetSpecularComponentRequired();
  int GetCommunications();
  int SetCommunications(int value);
  int CommunicationsEstablished();  // GetCommunications
  int GetInitialization();
  int SetInitialization(int value);
  int GetTriggerMode();
  int SetTriggerMode(int value);
  int GetReady();
  int SetReady(int value);
  int GetVSAVMode();
  int SetVSAVMode(int value);
  int GetCalibrationRequestState();
  int SetCalibrationRequestState(int value);
  int GetAsymmetricalTolerancesState();
  int SetAsymmetricalTolerancesState(int value);
  int GetSpare3();
  int SetSpare3(int value);
  int GetSpare4();
  int SetSpare4(int value);
  int GetHalt();
  int SetHalt();
  int GetOverride();
  int SetOverride(int value);

  // ---- optics -----------------------------------------------------------------
  int GetUVPosition();
  int SetUVIncluded();
  int SetUVExcluded();
  int IsUVIncluded();
  int IsUVExcluded();
  int IsUVPartial();
  int GetLensSize();
  int SetLensSize(int size);
  int IsLens(int size);
  // SetLensSize with 0, 1, 2, 3, 4.
  int SetLensExtraLarge();
  int SetLensLarge();
  int SetLensMeduim();
  int SetLensSmall();
  int SetLensVerySmall();
  int GetApertureSize();
  int SetApertureSize(int size);
  int IsAperture(int size);
  // SetApertureSize with 0, 1, 2, 3, 4.
  int SetApertureExtraLarge();
  int SetApertureLarge();
  int SetApertureMedium();
  int SetApertureSmall();
  int SetApertureVerySmall();

  // ---- instrument operations -----------------------------------------------------
  int InitializeDriver();
  int IsValidInstrument();
  int Measure(double* data);
  int Measure_SCI_SCE(double* data, char* status);
  int TriggerMeasurement(double* data, int showMessage);
  int TriggerMeasurement_SCI_SCE(double* data, int showMessage);
  int RemoteMeasure(double* data);
  int RemoteMeasure_SCI_SCE(double* data, char* status);
  int MeasureGloss(double* data, char* status, int gloss);
  int RemoteMeasureGloss(double* data, char* status, int gloss);
  int Calibrate();
  int CalibrateWhite();
  int CalibrateBlack();
  int GetGanzGriesserParameters(double* phi, double* d, double* bandwidth, double* p, double* q,
                                double* c, double* m, double* n, double* k);
  int ControlPanel();  // 0 when called, -1 when missing
  int EnterSerialNumber(char* buffer, char* model, char* prefix);
  int PerformLightLevelTest();
  int GetLightLevelTestResults(char* buffer);
  int GetLightLevelTestErrors(char* buffer);
  // The driver's hook for data the instrument sends on its own; the function
  // travels at full pointer width.  1 when missing.
  int UnsolicitedCallback(std::intptr_t function);

  // ---- profiling ------------------------------------------------------------------
  int DisableCalvento();
  int EnableCalvento();
  int IsProfiled();
  int IsConfiguredToProfile(int* flag, char* text);  // 1 when missing
  int IsEmbeddedCalventoEnabled();
  int IsEmbeddedCalventoSupported();
  int SendEmbeddedProfile(char* profile, int length);
  int GetEmbeddedProfile(char* buffer);
  int IsEmbeddedProfileExpired();           // 0 when missing
  int ResetEmbeddedCalventoExpiration();    // 1 when missing
  // Not forwarded: 0.
  int SetEmbeddedProfileDaysToExpiration(int days);
  int EnableEmbeddedCalvento();
  int DisableEmbeddedCalvento();

  // ---- translation ---------------------------------------------------------------
  int InstrumentInitTranslation(void* manager);  // always -1
  int InstrumentExitTranslation(void* manager);  // always -1
  // -1 when missing or when the editor answers -1 or 3; else 0.
  int InstrumentEditTranslation(void* manager);
  // Fills the module instance and the four-entry function table; always -1.
  int InstrumentTranslationTarget(plat::HMODULE* instance, void** table);
};
