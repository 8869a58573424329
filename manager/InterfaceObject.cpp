// SpectroInterface: the automation face of CInstrumentWrapper.  Each method
// translates automation types to one wrapper call; results travel in the out
// parameters and every method answers S_OK.
#include <plat/com_server.h>

#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "ComSupport.h"
#include "Objects.h"
#include "hubrix/HubrixLib.h"
#include "hubrix/InstrumentWrapper.h"

namespace hubrix {
namespace {

using namespace plat;

constexpr std::size_t kTextRoom = 256;      // status and name texts
constexpr std::size_t kReadHeadRoom = 2048;  // ReadHead's text in and out
constexpr std::size_t kLongTextRoom = 4096;  // signature, embedded profile

// Lens and aperture sizes by name.
enum : int { kExtraLarge = -1, kLarge = 0, kMedium = 1, kSmall = 2, kVerySmall = 3 };

// A zero-filled text buffer for a driver to write into.
struct TextBuffer {
  explicit TextBuffer(std::size_t size = kTextRoom) : bytes(size + 1, '\0') {}
  char* data() { return bytes.data(); }
  std::string_view text() const { return std::string_view(bytes.data()); }
  std::vector<char> bytes;  // one byte more than offered, always NUL
};

class CSpectroInterface final : public com::DispatchObject<CSpectroInterface, ISpectroInterface> {
 public:
  static std::span<const com::DispEntry<CSpectroInterface>> DispatchTable();

  // ---- loading and the error-parameter family ----
  HRESULT Load(BSTR path, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      if (wrapper_.Load(BstrToAnsi(path).c_str())) {
        driver_ = wrapper_.GetDriverInstance();
        Put(error, 0);
      } else {
        Put(error, 1);
      }
      return S_OK;
    });
  }
  HRESULT GetDriverInstance(std::intptr_t* instance, LONG*) override {
    Put(instance, reinterpret_cast<std::intptr_t>(wrapper_.GetDriverInstance()));
    return S_OK;
  }
  HRESULT InitializeDriver(LONG* error) override {
    wrapper_.SetSpare4(1);  // the connect dialog shows
    const int result = wrapper_.InitializeDriver();
    wrapper_.SetSpare4(0);
    Put(error, result);
    return S_OK;
  }
  HRESULT SetEmulationMode(LONG emulation, LONG* error) override {
    Put(error, wrapper_.SetEmulationMode(emulation));
    return S_OK;
  }
  HRESULT ControlPanel(LONG* error) override {
    wrapper_.SetSpare4(1);
    wrapper_.ControlPanel();
    wrapper_.SetSpare4(0);
    Put(error, 0);
    return S_OK;
  }
  HRESULT SetWavelengthInterval(LONG interval, LONG* error) override {
    Put(error, wrapper_.SetWavelengthInterval(interval));
    return S_OK;
  }
  HRESULT Calibrate(LONG* error) override { return Result(error, wrapper_.Calibrate()); }
  HRESULT CalibrateWhite(LONG* error) override { return Result(error, wrapper_.CalibrateWhite()); }
  HRESULT CalibrateBlack(LONG* error) override { return Result(error, wrapper_.CalibrateBlack()); }
  HRESULT Unload(LONG* error) override { return Result(error, wrapper_.Unload()); }

  // ---- measurements: a null array gives error 1 without a call ----
  HRESULT Measure(double* data, LONG* error) override {
    return Result(error, data ? wrapper_.Measure(data) : 1);
  }
  HRESULT RemoteMeasure(double* data, LONG* error) override {
    return Result(error, data ? wrapper_.RemoteMeasure(data) : 1);
  }
  HRESULT TriggerMeasurement(double* data, LONG showMessage, LONG* error) override {
    return Result(error, data ? wrapper_.TriggerMeasurement(data, showMessage) : 1);
  }
  HRESULT TriggerMeasurement_SCI_SCE(double* data, LONG showMessage, LONG* error) override {
    return Result(error, data ? wrapper_.TriggerMeasurement_SCI_SCE(data, showMessage) : 1);
  }
  HRESULT Measure_SCI_SCE(double* data, BSTR* status, LONG* error) override {
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.Measure_SCI_SCE(data, text); });
  }
  HRESULT RemoteMeasure_SCI_SCE(double* data, BSTR* status, LONG* error) override {
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.RemoteMeasure_SCI_SCE(data, text); });
  }
  HRESULT MeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) override {
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.MeasureGloss(data, text, gloss); });
  }
  HRESULT RemoteMeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) override {
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.RemoteMeasureGloss(data, text, gloss); });
  }

  // ---- value getters with an error parameter ----
  HRESULT GetAngleCount(LONG* count, LONG* error) override {
    return ValueAndError(count, error, wrapper_.GetAngleCount());
  }
  HRESULT GetStartingWavelength(LONG* value, LONG* error) override {
    return ValueAndError(value, error, wrapper_.GetStartingWavelength());
  }
  HRESULT GetEndingWavelength(LONG* value, LONG* error) override {
    return ValueAndError(value, error, wrapper_.GetEndingWavelength());
  }
  HRESULT GetWavelengthInterval(LONG* value, LONG* error) override {
    return ValueAndError(value, error, wrapper_.GetWavelengthInterval());
  }
  HRESULT GetWavelengthCount(LONG* value, LONG* error) override {
    return ValueAndError(value, error, wrapper_.GetWavelengthCount());
  }

  // ---- value getters ----
#define HUBRIX_VALUE(method, expression) \
  HRESULT method(LONG* value) override { return Result(value, expression); }
  HUBRIX_VALUE(IsCalibrated, wrapper_.Calibrated())
  HUBRIX_VALUE(IsEmulationMode, wrapper_.GetEmulationMode())
  HUBRIX_VALUE(IsValidInstrument, wrapper_.IsValidInstrument())
  HUBRIX_VALUE(IsSCESupported, wrapper_.IsSCESupported())
  HUBRIX_VALUE(IsSCISupported, wrapper_.IsSCISupported())
  HUBRIX_VALUE(IsTranslucencyCorrectionRequired, wrapper_.IsTranslucencyCorrectionRequired())
  HUBRIX_VALUE(IsLightLevelTestSupported, wrapper_.IsLightLevelTestSupported())
  HUBRIX_VALUE(DisableCalvento, wrapper_.DisableCalvento())
  HUBRIX_VALUE(EnableCalvento, wrapper_.EnableCalvento())
  HUBRIX_VALUE(IsReflectanceSupported, wrapper_.ReflectanceSupported())
  HUBRIX_VALUE(IsTransmissionSupported, wrapper_.TransmissionSupported())
  HUBRIX_VALUE(get_Mode, wrapper_.GetMode())
  HUBRIX_VALUE(get_BaudRate, wrapper_.GetBaudRate())
  HUBRIX_VALUE(get_TriggerMode, wrapper_.GetTriggerMode())
  HUBRIX_VALUE(get_StartingWavelength, wrapper_.GetStartingWavelength())
  HUBRIX_VALUE(get_EndingWavelength, wrapper_.GetEndingWavelength())
  HUBRIX_VALUE(get_WavelengthInterval, wrapper_.GetWavelengthInterval())
  HUBRIX_VALUE(get_WavelengthCount, wrapper_.GetWavelengthCount())
  HUBRIX_VALUE(IsCorrelatedHazeSupported, wrapper_.HazeSupported())
  HUBRIX_VALUE(get_AngleCount, wrapper_.GetAngleCount())
  HUBRIX_VALUE(IsAPHASupported, wrapper_.APHASupported())
  HUBRIX_VALUE(IsOJSupported, wrapper_.OJSupported())
  HUBRIX_VALUE(get_StartingVisible, wrapper_.GetStartingVisible())
  HUBRIX_VALUE(get_VisibleCount, wrapper_.GetVisibleCount())
  HUBRIX_VALUE(get_Geometry, wrapper_.GetGeometry())
  HUBRIX_VALUE(IsOverLightOverDarkSupported, wrapper_.OverLightOverDarkSupported())
  HUBRIX_VALUE(IsConnected, wrapper_.GetCommunications())
  HUBRIX_VALUE(get_DownloadMode, wrapper_.GetDownloadMode())
  HUBRIX_VALUE(get_UploadMode, wrapper_.GetUploadMode())
  HUBRIX_VALUE(IsAssessmentsSupported, wrapper_.AssessmentsSupported())
  HUBRIX_VALUE(UploadRequiresSpecularComponentState, wrapper_.GetSpecularComponentRequired())
  HUBRIX_VALUE(get_CalibrationRequestState, wrapper_.GetCalibrationRequestState())
  HUBRIX_VALUE(IsAssymetricalTolerancesRequired, wrapper_.GetAsymmetricalTolerancesState())
  HUBRIX_VALUE(IsCalibrationFailureModeSupported, wrapper_.CalibrationFailureModeSupported())
  HUBRIX_VALUE(get_DefaultBaudRate, wrapper_.GetDefaultBaudRate())
  HUBRIX_VALUE(get_ReferenceCount, wrapper_.GetReferenceCount())
  HUBRIX_VALUE(IsSCISCESupported, wrapper_.SCISCESupported())
  HUBRIX_VALUE(IsProfiled, wrapper_.IsProfiled())
  HUBRIX_VALUE(IsGlossSupported, wrapper_.GlossSupported())
  HUBRIX_VALUE(IsEmbeddedCalventoSupported, wrapper_.IsEmbeddedCalventoSupported())
  HUBRIX_VALUE(EnableEmbeddedCalvento, wrapper_.EnableEmbeddedCalvento())
  HUBRIX_VALUE(DisableEmbeddedCalvento, wrapper_.DisableEmbeddedCalvento())
  HUBRIX_VALUE(IsEmbeddedProfileExpired, wrapper_.IsEmbeddedProfileExpired())
  HUBRIX_VALUE(IsEmbeddedCalventoEnabled, wrapper_.IsEmbeddedCalventoEnabled())
  HUBRIX_VALUE(ResetEmbeddedCalventoExpiration, wrapper_.ResetEmbeddedCalventoExpiration())

  // ---- derived flags ----
  HUBRIX_VALUE(IsGeometrySphere, wrapper_.GetGeometry() == 1)
  HUBRIX_VALUE(IsGeometry_0_45, wrapper_.GetGeometry() == 0)
  HUBRIX_VALUE(IsGeometryGonio, wrapper_.GetGeometry() == 2)
  HUBRIX_VALUE(IsModeReflectance, wrapper_.GetMode() == 0)
  HUBRIX_VALUE(IsModeTransmission, wrapper_.GetMode() == 1)
  HUBRIX_VALUE(IsModeCorrelatedHaze, wrapper_.GetMode() == 2)
  HUBRIX_VALUE(IsSCSupported, wrapper_.IsSCESupported() || wrapper_.IsSCISupported())
  HUBRIX_VALUE(IsUVIncluded, wrapper_.IsUVIncluded() || wrapper_.IsUVPartial())
  HUBRIX_VALUE(IsUVExcluded, wrapper_.IsUVExcluded())
  HUBRIX_VALUE(IsUVPartial, wrapper_.IsUVPartial())
  HUBRIX_VALUE(IsLensExtraLarge, wrapper_.IsLens(kExtraLarge))
  HUBRIX_VALUE(IsLensLarge, wrapper_.IsLens(kLarge))
  HUBRIX_VALUE(IsLensMedium, wrapper_.IsLens(kMedium))
  HUBRIX_VALUE(IsLensSmall, wrapper_.IsLens(kSmall))
  HUBRIX_VALUE(IsLensVerySmall, wrapper_.IsLens(kVerySmall))
  HUBRIX_VALUE(IsApertureExtraLarge, wrapper_.IsAperture(kExtraLarge))
  HUBRIX_VALUE(IsApertureLarge, wrapper_.IsAperture(kLarge))
  HUBRIX_VALUE(IsApertureMedium, wrapper_.IsAperture(kMedium))
  HUBRIX_VALUE(IsApertureSmall, wrapper_.IsAperture(kSmall))
  HUBRIX_VALUE(IsApertureVerySmall, wrapper_.IsAperture(kVerySmall))
#undef HUBRIX_VALUE

  HRESULT IsSCI(LONG* value) override { return SpecularAnswer(value, wrapper_.IsSCISupported(), 0); }
  HRESULT IsSCE(LONG* value) override { return SpecularAnswer(value, wrapper_.IsSCESupported(), 1); }

  // ---- setters without results ----
#define HUBRIX_ACTION(method, expression) \
  HRESULT method() override {             \
    expression;                           \
    return S_OK;                          \
  }
  HUBRIX_ACTION(SetLensExtraLarge, wrapper_.SetLensSize(kExtraLarge))
  HUBRIX_ACTION(SetLensLarge, wrapper_.SetLensSize(kLarge))
  HUBRIX_ACTION(SetLensMedium, wrapper_.SetLensSize(kMedium))
  HUBRIX_ACTION(SetLensSmall, wrapper_.SetLensSize(kSmall))
  HUBRIX_ACTION(SetLensVerySmall, wrapper_.SetLensSize(kVerySmall))
  HUBRIX_ACTION(SetApertureExtraLarge, wrapper_.SetApertureSize(kExtraLarge))
  HUBRIX_ACTION(SetApertureLarge, wrapper_.SetApertureSize(kLarge))
  HUBRIX_ACTION(SetApertureMedium, wrapper_.SetApertureSize(kMedium))
  HUBRIX_ACTION(SetApertureSmall, wrapper_.SetApertureSize(kSmall))
  HUBRIX_ACTION(SetApertureVerySmall, wrapper_.SetApertureSize(kVerySmall))
  HUBRIX_ACTION(SetSCE, wrapper_.SetSpecularComponent(1))
  HUBRIX_ACTION(SetSCI, wrapper_.SetSpecularComponent(0))
  HUBRIX_ACTION(SetModeReflectance, wrapper_.SetMode(0))
  HUBRIX_ACTION(SetModeTransmission, wrapper_.SetMode(1))
  HUBRIX_ACTION(SetModeCorrelatedHaze, wrapper_.SetMode(2))
  HUBRIX_ACTION(SetUVIncluded, wrapper_.SetUVIncluded())
  HUBRIX_ACTION(SetUVExcluded, wrapper_.SetUVExcluded())
  HUBRIX_ACTION(SetUVPartial, (void)0)
#undef HUBRIX_ACTION
  HRESULT SetLens(LONG size) override {
    wrapper_.SetLensSize(size);
    return S_OK;
  }
  HRESULT SetAperture(LONG) override { return S_OK; }
  HRESULT SetSC(LONG) override { return S_OK; }
  HRESULT put_Mode(LONG value) override {
    wrapper_.SetMode(value);
    return S_OK;
  }
  HRESULT put_BaudRate(LONG value) override {
    wrapper_.SetBaudRate(value);
    return S_OK;
  }
  HRESULT put_CalibrationRequestState(LONG value) override {
    wrapper_.SetCalibrationRequestState(value);
    return S_OK;
  }
  HRESULT put_Port(BSTR text) override {
    return GuardedEntry([&]() -> HRESULT {
      wrapper_.SetPort(BstrToAnsi(text).c_str());
      return S_OK;
    });
  }
  HRESULT SetLanguage(BSTR language) override {
    return GuardedEntry([&]() -> HRESULT {
      wrapper_.SetLanguage(BstrToAnsi(language).c_str());
      return S_OK;
    });
  }

  // ---- port bytes as one-character texts ----
  HRESULT get_ByteSize(BSTR* text) override { return ByteText(text, wrapper_.GetByteSize()); }
  HRESULT get_StopBits(BSTR* text) override { return ByteText(text, wrapper_.GetStopBits()); }
  HRESULT get_Parity(BSTR* text) override { return ByteText(text, wrapper_.GetParity()); }
  HRESULT put_ByteSize(BSTR text) override {
    wrapper_.SetByteSize(FirstCode(text));
    return S_OK;
  }
  HRESULT put_StopBits(BSTR text) override {
    wrapper_.SetStopBits(FirstCode(text));
    return S_OK;
  }
  HRESULT put_Parity(BSTR text) override {
    wrapper_.SetParity(FirstCode(text));
    return S_OK;
  }

  // ---- text properties: set only when the wrapper answers 0 ----
#define HUBRIX_TEXT_PROPERTY(method, wrapperMethod)                                 \
  HRESULT method(BSTR* text) override {                                             \
    return GuardedEntry([&] {                                                            \
      TextBuffer buffer;                                                            \
      return TextOnSuccess(text, buffer, wrapper_.wrapperMethod(buffer.data()));     \
    });                                                                             \
  }
  HUBRIX_TEXT_PROPERTY(get_Port, GetPort)
  HUBRIX_TEXT_PROPERTY(get_InstrumentName, GetInstrumentName)
  HUBRIX_TEXT_PROPERTY(get_EmulationName, GetEmulationName)
  HUBRIX_TEXT_PROPERTY(get_FirmwareVersion, GetFirmwareVersion)
  HUBRIX_TEXT_PROPERTY(get_DriverVersion, GetDriverVersion)
  HUBRIX_TEXT_PROPERTY(get_PROMNumber, GetPROMNumber)
  HUBRIX_TEXT_PROPERTY(get_CalibrationStatus, GetCalibrationStatus)
  HUBRIX_TEXT_PROPERTY(get_MeasurementStatus, GetMeasurementStatus)
  HUBRIX_TEXT_PROPERTY(get_CurrentStatus, GetCurrentStatus)
#undef HUBRIX_TEXT_PROPERTY
  HRESULT get_AngleLabel(LONG index, BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer;
      return TextOnSuccess(text, buffer, wrapper_.GetAngleLabel(buffer.data(), index));
    });
  }
  HRESULT get_SerialNumber(LONG show, BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      if (show) wrapper_.EnterSerialNumber(nullptr, nullptr, nullptr);
      TextBuffer buffer;
      return TextOnSuccess(text, buffer, wrapper_.GetSerialNumber(buffer.data()));
    });
  }
  HRESULT GetErrorMessage(LONG code, BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer;
      wrapper_.GetErrorMessage(code, buffer.data());
      SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT GetDigitalSignature(BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer(kLongTextRoom);
      wrapper_.GetDigitalSignature(buffer.data());
      SetText(text, buffer.text());
      return S_OK;
    });
  }

  // ---- the rest ----
  HRESULT ReadHead(LONG operation, double* data, BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer(kReadHeadRoom - 1);
      if (text && *text) {
        const std::string in = BstrToAnsi(*text);
        std::memcpy(buffer.data(), in.data(), std::min(in.size(), kReadHeadRoom - 1));
      }
      Put(error, wrapper_.ReadHead(operation, data, nullptr, buffer.data()));
      if (text) SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT GetGanzGriesserParameters(double* phi, double* d, double* bandwidth, double* p,
                                    double* q, double* c, double* m, double* n,
                                    double* k) override {
    double v[9] = {};
    if (wrapper_.GetGanzGriesserParameters(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                           &v[8]) != 0) {
      for (double& x : v) x = 0.0;
    }
    double* out[9] = {phi, d, bandwidth, p, q, c, m, n, k};
    for (int i = 0; i < 9; ++i) Put(out[i], v[i]);
    return S_OK;
  }
  HRESULT InitTranslation(std::intptr_t manager) override {
    wrapper_.InstrumentInitTranslation(reinterpret_cast<void*>(manager));
    return S_OK;
  }
  HRESULT ExitTranslation(std::intptr_t manager) override {
    wrapper_.InstrumentExitTranslation(reinterpret_cast<void*>(manager));
    return S_OK;
  }
  HRESULT EditTranslation(std::intptr_t manager) override {
    wrapper_.InstrumentEditTranslation(reinterpret_cast<void*>(manager));
    return S_OK;
  }
  HRESULT TranslationTarget(std::intptr_t* instance, std::intptr_t* table) override {
    wrapper_.InstrumentTranslationTarget(reinterpret_cast<HMODULE*>(instance),
                                         reinterpret_cast<void**>(table));
    return S_OK;
  }
  HRESULT GetEmbeddedProfile(BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer(kLongTextRoom);
      const int result = wrapper_.GetEmbeddedProfile(buffer.data());
      Put(error, result);
      if (result == 0) SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT SendEmbeddedProfile(BSTR data, LONG length, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string bytes = BstrToAnsi(data);
      const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
      std::vector<char> copy(size + 1, '\0');
      // Only what the text holds is copied; the rest of the buffer stays zero.
      std::memcpy(copy.data(), bytes.data(), std::min(size, bytes.size()));
      Put(error, wrapper_.SendEmbeddedProfile(copy.data(), static_cast<int>(size)));
      return S_OK;
    });
  }
  HRESULT SetEmbeddedProfileDaysToExpiration(LONG days, LONG* error) override {
    return Result(error, wrapper_.SetEmbeddedProfileDaysToExpiration(days));
  }
  HRESULT UnsolicitedCallback(std::intptr_t function) override {
    if (function != 0) wrapper_.UnsolicitedCallback(function);
    return S_OK;
  }
  HRESULT IsConfiguredToProfile(BSTR* text, LONG* error, LONG* result) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer;
      int flag = 0;
      const int answer = wrapper_.IsConfiguredToProfile(&flag, buffer.data());
      Put(result, answer);
      Put(error, flag);
      SetText(text, buffer.text());
      return S_OK;
    });
  }

  // ---- IDispatch forms of the members whose slot types do not travel there ----
  // An array that is not a vector of doubles is refused before any call.
  template <class Fn>
  static HRESULT WithSpectrum(SAFEARRAY** data, Fn call) {
    return GuardedEntry([&]() -> HRESULT {
      SpectrumArg s(data);
      return s.Rejected() ? DISP_E_TYPEMISMATCH : call(s.Data());
    });
  }
  HRESULT DispGetDriverInstance(double* instance, LONG*) {
    Put(instance, static_cast<double>(reinterpret_cast<std::intptr_t>(wrapper_.GetDriverInstance())));
    return S_OK;
  }
  template <HRESULT (CSpectroInterface::*M)(std::intptr_t)>
  HRESULT DispPointer(VARIANT value) {
    std::intptr_t pointer = 0;
    const HRESULT hr = PointerFromVariant(value, pointer);
    return FAILED(hr) ? hr : (this->*M)(pointer);
  }
  HRESULT DispTranslationTarget() { return TranslationTarget(nullptr, nullptr); }
  // Spectra arrive as arrays of doubles.
  HRESULT DispMeasure(SAFEARRAY** data, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return Measure(values, error); });
  }
  HRESULT DispRemoteMeasure(SAFEARRAY** data, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return RemoteMeasure(values, error); });
  }
  HRESULT DispTriggerMeasurement(SAFEARRAY** data, LONG showMessage, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return TriggerMeasurement(values, showMessage, error); });
  }
  HRESULT DispTriggerMeasurement_SCI_SCE(SAFEARRAY** data, LONG showMessage, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return TriggerMeasurement_SCI_SCE(values, showMessage, error); });
  }
  HRESULT DispMeasure_SCI_SCE(SAFEARRAY** data, BSTR* status, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return Measure_SCI_SCE(values, status, error); });
  }
  HRESULT DispRemoteMeasure_SCI_SCE(SAFEARRAY** data, BSTR* status, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return RemoteMeasure_SCI_SCE(values, status, error); });
  }
  HRESULT DispMeasureGloss(SAFEARRAY** data, BSTR* status, LONG gloss, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return MeasureGloss(values, status, gloss, error); });
  }
  HRESULT DispRemoteMeasureGloss(SAFEARRAY** data, BSTR* status, LONG gloss, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return RemoteMeasureGloss(values, status, gloss, error); });
  }
  HRESULT DispReadHead(LONG operation, SAFEARRAY** data, BSTR* text, LONG* error) {
    return WithSpectrum(data, [&](double* values) { return ReadHead(operation, values, text, error); });
  }

 private:
  template <class T>
  static HRESULT Result(LONG* out, T value) {
    Put(out, static_cast<LONG>(value));
    return S_OK;
  }
  static HRESULT ValueAndError(LONG* value, LONG* error, int result) {
    Put(value, result);
    Put(error, 0);
    return S_OK;
  }
  template <class Fn>
  HRESULT WithStatus(double* data, BSTR* status, LONG* error, Fn measure) {
    return GuardedEntry([&]() -> HRESULT {
      if (!data) return Result(error, 1);
      TextBuffer buffer;
      Put(error, measure(buffer.data()));
      SetText(status, buffer.text());
      return S_OK;
    });
  }
  static HRESULT TextOnSuccess(BSTR* text, const TextBuffer& buffer, int result) {
    if (result == 0) SetText(text, buffer.text());
    return S_OK;
  }
  HRESULT SpecularAnswer(LONG* value, int supported, int whenOne) {
    if (!supported) return Result(value, 0);
    const int specular = wrapper_.GetSpecularComponent();
    if (specular == 0 || specular == 1) Put(value, specular == whenOne ? 1 : 0);
    return S_OK;
  }
  static HRESULT ByteText(BSTR* text, BYTE value) {
    if (!text) return S_OK;
    const OLECHAR c = value;
    SysFreeString(*text);
    *text = SysAllocStringLen(&c, 1);
    return S_OK;
  }
  static BYTE FirstCode(BSTR text) {
    return static_cast<BYTE>(SysStringLen(text) > 0 ? text[0] : 0);
  }

  CInstrumentWrapper wrapper_;
  HMODULE driver_ = nullptr;  // the driver handle of the last successful Load
};

using C = CSpectroInterface;

std::span<const com::DispEntry<C>> C::DispatchTable() {
  static constexpr com::DispEntry<C> kTable[] = {
      com::Method<&C::Load>("Load", 1),
      com::Method<&C::DispGetDriverInstance>("GetDriverInstance", 3),
      com::Method<&C::InitializeDriver>("InitializeDriver", 4),
      com::Method<&C::SetEmulationMode>("SetEmulationMode", 5),
      com::Method<&C::ControlPanel>("ControlPanel", 6),
      com::Method<&C::SetWavelengthInterval>("SetWavelengthInterval", 7),
      com::Method<&C::DispMeasure>("Measure", 8),
      com::Method<&C::Calibrate>("Calibrate", 9),
      com::Method<&C::CalibrateWhite>("CalibrateWhite", 10),
      com::Method<&C::CalibrateBlack>("CalibrateBlack", 11),
      com::Method<&C::GetAngleCount>("GetAngleCount", 17),
      com::Method<&C::Unload>("Unload", 18),
      com::Method<&C::GetStartingWavelength>("GetStartingWavelength", 19),
      com::Method<&C::GetEndingWavelength>("GetEndingWavelength", 20),
      com::Method<&C::GetWavelengthInterval>("GetWavelengthInterval", 21),
      com::Method<&C::GetWavelengthCount>("GetWavelengthCount", 22),
      com::Method<&C::IsCalibrated>("IsCalibrated", 23),
      com::Method<&C::IsEmulationMode>("IsEmulationMode", 24),
      com::Method<&C::IsSCE>("IsSCE", 25),
      com::Method<&C::IsSCI>("IsSCI", 26),
      com::Method<&C::IsValidInstrument>("IsValidInstrument", 27),
      com::Method<&C::SetLensExtraLarge>("SetLensExtraLarge", 28),
      com::Method<&C::SetLensLarge>("SetLensLarge", 29),
      com::Method<&C::SetLensMedium>("SetLensMedium", 30),
      com::Method<&C::SetLensSmall>("SetLensSmall", 31),
      com::Method<&C::SetLensVerySmall>("SetLensVerySmall", 32),
      com::Method<&C::SetLens>("SetLens", 33),
      com::Method<&C::SetSCE>("SetSCE", 34),
      com::Method<&C::SetSCI>("SetSCI", 35),
      com::Method<&C::SetApertureExtraLarge>("SetApertureExtraLarge", 36),
      com::Method<&C::SetApertureLarge>("SetApertureLarge", 37),
      com::Method<&C::SetApertureMedium>("SetApertureMedium", 38),
      com::Method<&C::SetApertureSmall>("SetApertureSmall", 39),
      com::Method<&C::SetApertureVerySmall>("SetApertureVerySmall", 40),
      com::Method<&C::SetUVIncluded>("SetUVIncluded", 41),
      com::Method<&C::SetAperture>("SetAperture", 42),
      com::Method<&C::SetUVExcluded>("SetUVExcluded", 43),
      com::Method<&C::SetUVPartial>("SetUVPartial", 44),
      com::Method<&C::SetSC>("SetSC", 45),
      com::Method<&C::IsLensExtraLarge>("IsLensExtraLarge", 46),
      com::Method<&C::IsLensLarge>("IsLensLarge", 47),
      com::Method<&C::IsLensMedium>("IsLensMedium", 48),
      com::Method<&C::IsLensSmall>("IsLensSmall", 49),
      com::Method<&C::IsLensVerySmall>("IsLensVerySmall", 50),
      com::Method<&C::IsApertureExtraLarge>("IsApertureExtraLarge", 51),
      com::Method<&C::IsApertureLarge>("IsApertureLarge", 52),
      com::Method<&C::IsApertureMedium>("IsApertureMedium", 53),
      com::Method<&C::IsApertureSmall>("IsApertureSmall", 54),
      com::Method<&C::IsApertureVerySmall>("IsApertureVerySmall", 55),
      com::Method<&C::IsGeometrySphere>("IsGeometrySphere", 56),
      com::Method<&C::IsGeometry_0_45>("IsGeometry_0_45", 57),
      com::Method<&C::IsGeometryGonio>("IsGeometryGonio", 58),
      com::Method<&C::IsSCSupported>("IsSCSupported", 59),
      com::Method<&C::IsSCESupported>("IsSCESupported", 60),
      com::Method<&C::IsSCISupported>("IsSCISupported", 61),
      com::Method<&C::IsUVIncluded>("IsUVIncluded", 62),
      com::Method<&C::IsUVExcluded>("IsUVExcluded", 63),
      com::Method<&C::IsUVPartial>("IsUVPartial", 64),
      com::Method<&C::GetErrorMessage>("GetErrorMessage", 65),
      com::PropGet<&C::get_BaudRate>("BaudRate", 66),
      com::PropPut<&C::put_BaudRate>("BaudRate", 66),
      com::PropGet<&C::get_Port>("Port", 67),
      com::PropPut<&C::put_Port>("Port", 67),
      com::PropGet<&C::get_ByteSize>("ByteSize", 68),
      com::PropPut<&C::put_ByteSize>("ByteSize", 68),
      com::PropGet<&C::get_StopBits>("StopBits", 69),
      com::PropPut<&C::put_StopBits>("StopBits", 69),
      com::PropGet<&C::get_Parity>("Parity", 70),
      com::PropPut<&C::put_Parity>("Parity", 70),
      com::PropGet<&C::get_InstrumentName>("InstrumentName", 71),
      com::PropGet<&C::get_EmulationName>("EmulationName", 72),
      com::PropGet<&C::get_FirmwareVersion>("FirmwareVersion", 74),
      com::PropGet<&C::get_DriverVersion>("DriverVersion", 75),
      com::PropGet<&C::get_PROMNumber>("PROMNumber", 76),
      com::Method<&C::IsTranslucencyCorrectionRequired>("IsTranslucencyCorrectionRequired", 77),
      com::Method<&C::IsLightLevelTestSupported>("IsLightLevelTestSupported", 78),
      com::PropGet<&C::get_SerialNumber>("SerialNumber", 79),
      com::Method<&C::DisableCalvento>("DisableCalvento", 80),
      com::Method<&C::EnableCalvento>("EnableCalvento", 81),
      com::Method<&C::IsModeReflectance>("IsModeReflectance", 82),
      com::Method<&C::IsModeTransmission>("IsModeTransmission", 83),
      com::Method<&C::IsModeCorrelatedHaze>("IsModeCorrelatedHaze", 84),
      com::Method<&C::SetModeReflectance>("SetModeReflectance", 85),
      com::Method<&C::SetModeTransmission>("SetModeTransmission", 86),
      com::Method<&C::SetModeCorrelatedHaze>("SetModeCorrelatedHaze", 87),
      com::Method<&C::IsReflectanceSupported>("IsReflectanceSupported", 88),
      com::Method<&C::IsTransmissionSupported>("IsTransmissionSupported", 89),
      com::PropGet<&C::get_Mode>("Mode", 90),
      com::PropPut<&C::put_Mode>("Mode", 90),
      com::PropGet<&C::get_CalibrationStatus>("CalibrationStatus", 91),
      com::PropGet<&C::get_MeasurementStatus>("MeasurementStatus", 92),
      com::PropGet<&C::get_CurrentStatus>("CurrentStatus", 93),
      com::PropGet<&C::get_TriggerMode>("TriggerMode", 94),
      com::PropGet<&C::get_StartingWavelength>("StartingWavelength", 95),
      com::PropGet<&C::get_EndingWavelength>("EndingWavelength", 96),
      com::PropGet<&C::get_WavelengthInterval>("WavelengthInterval", 97),
      com::PropGet<&C::get_WavelengthCount>("WavelengthCount", 98),
      com::Method<&C::IsCorrelatedHazeSupported>("IsCorrelatedHazeSupported", 99),
      com::PropGet<&C::get_AngleCount>("AngleCount", 100),
      com::Method<&C::IsAPHASupported>("IsAPHASupported", 101),
      com::Method<&C::IsOJSupported>("IsOJSupported", 102),
      com::PropGet<&C::get_StartingVisible>("StartingVisible", 103),
      com::PropGet<&C::get_VisibleCount>("VisibleCount", 104),
      com::PropGet<&C::get_AngleLabel>("AngleLabel", 105),
      com::PropGet<&C::get_Geometry>("Geometry", 106),
      com::Method<&C::IsOverLightOverDarkSupported>("IsOverLightOverDarkSupported", 107),
      com::Method<&C::IsConnected>("IsConnected", 108),
      com::Method<&C::DispPointer<&C::InitTranslation>>("InitTranslation", 109),
      com::Method<&C::DispPointer<&C::ExitTranslation>>("ExitTranslation", 110),
      com::Method<&C::DispPointer<&C::EditTranslation>>("EditTranslation", 111),
      com::Method<&C::DispTranslationTarget>("TranslationTarget", 112),
      com::PropGet<&C::get_DownloadMode>("DownloadMode", 113),
      com::PropGet<&C::get_UploadMode>("UploadMode", 114),
      com::Method<&C::IsAssessmentsSupported>("IsAssessmentsSupported", 115),
      com::Method<&C::DispRemoteMeasure>("RemoteMeasure", 116),
      com::Method<&C::UploadRequiresSpecularComponentState>("UploadRequiresSpecularComponentState", 117),
      com::PropGet<&C::get_CalibrationRequestState>("CalibrationRequestState", 118),
      com::PropPut<&C::put_CalibrationRequestState>("CalibrationRequestState", 118),
      com::Method<&C::IsAssymetricalTolerancesRequired>("IsAssymetricalTolerancesRequired", 119),
      com::Method<&C::IsCalibrationFailureModeSupported>("IsCalibrationFailureModeSupported", 120),
      com::Method<&C::DispReadHead>("ReadHead", 121),
      com::Method<&C::GetGanzGriesserParameters>("GetGanzGriesserParameters", 122),
      com::PropGet<&C::get_DefaultBaudRate>("DefaultBaudRate", 123),
      com::PropGet<&C::get_ReferenceCount>("ReferenceCount", 124),
      com::Method<&C::SetLanguage>("SetLanguage", 125),
      com::Method<&C::DispMeasure_SCI_SCE>("Measure_SCI_SCE", 126),
      com::Method<&C::IsSCISCESupported>("IsSCISCESupported", 127),
      com::Method<&C::DispRemoteMeasure_SCI_SCE>("RemoteMeasure_SCI_SCE", 128),
      com::Method<&C::IsProfiled>("IsProfiled", 129),
      com::Method<&C::GetDigitalSignature>("GetDigitalSignature", 130),
      com::Method<&C::IsGlossSupported>("IsGlossSupported", 131),
      com::Method<&C::DispMeasureGloss>("MeasureGloss", 132),
      com::Method<&C::DispRemoteMeasureGloss>("RemoteMeasureGloss", 133),
      com::Method<&C::IsEmbeddedCalventoSupported>("IsEmbeddedCalventoSupported", 134),
      com::Method<&C::EnableEmbeddedCalvento>("EnableEmbeddedCalvento", 135),
      com::Method<&C::DisableEmbeddedCalvento>("DisableEmbeddedCalvento", 136),
      com::Method<&C::GetEmbeddedProfile>("GetEmbeddedProfile", 137),
      com::Method<&C::SendEmbeddedProfile>("SendEmbeddedProfile", 138),
      com::Method<&C::IsEmbeddedProfileExpired>("IsEmbeddedProfileExpired", 139),
      com::Method<&C::IsEmbeddedCalventoEnabled>("IsEmbeddedCalventoEnabled", 140),
      com::Method<&C::DispTriggerMeasurement>("TriggerMeasurement", 141),
      com::Method<&C::DispTriggerMeasurement_SCI_SCE>("TriggerMeasurement_SCI_SCE", 142),
      com::Method<&C::SetEmbeddedProfileDaysToExpiration>("SetEmbeddedProfileDaysToExpiration", 143),
      com::Method<&C::ResetEmbeddedCalventoExpiration>("ResetEmbeddedCalventoExpiration", 144),
      com::Method<&C::DispPointer<&C::UnsolicitedCallback>>("UnsolicitedCallback", 145),
      com::Method<&C::IsConfiguredToProfile>("IsConfiguredToProfile", 146),
  };
  return kTable;
}

}  // namespace

HRESULT CreateSpectroInterface(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroInterface>(iid, object);
}

}  // namespace hubrix
