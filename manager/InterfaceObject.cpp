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
#include "TypeLibrary.h"
#include "hubrix/HubrixLib.h"
#include "hubrix/InstrumentWrapper.h"

namespace hubrix {
namespace {

using namespace plat;

// A driver receives only a pointer to these buffers, never their size. Each room therefore has to
// cover the longest text the driver may write, and lowering one risks a write past the end.
constexpr std::size_t kTextRoom = 256;      // status and name texts
// Counts the closing NUL, unlike the other two rooms: ReadHead asks for one byte less, so 2047
// characters fit.
constexpr std::size_t kReadHeadRoom = 2048;  // ReadHead's text in and out
// The wrapper gathers a signature in 4096 bytes of its own and closes it with a NUL before
// copying, so at most 4095 characters arrive here.
constexpr std::size_t kLongTextRoom = 4096;  // signature, embedded profile

// Lens and aperture sizes by name.
enum : int { kExtraLarge = -1, kLarge = 0, kMedium = 1, kSmall = 2, kVerySmall = 3 };

// A zero-filled text buffer for a driver to write into.
struct TextBuffer {
  // The default makes 257 zero bytes, of which 256 are meant for the driver. A driver that writes
  // nothing thus leaves an empty text, not garbage.
  explicit TextBuffer(std::size_t size = kTextRoom) : bytes(size + 1, '\0') {}
  char* data() { return bytes.data(); }
  // Reads up to the first NUL, which the spare last byte guarantees as long as the driver stays
  // within its room. The view borrows the buffer and must not outlive it.
  std::string_view text() const { return std::string_view(bytes.data()); }
  std::vector<char> bytes;  // one byte more than offered, always NUL
};

// A typed caller enters through the ISpectroInterface overrides, a late-bound one through the rows
// of TypeTable, some of which lead to a Disp... form that converts its arguments and then calls
// the same override. The override calls wrapper_, which looks up the driver export. The private
// helpers at the end decide what reaches the out parameters. Since S_OK is returned even when the
// driver refuses, a caller has to look at the error or value parameter. Load must succeed before
// the driver can answer; until then the wrapper's fallback values, often -1, come back.
class CSpectroInterface final : public TypedDispatchObject<CSpectroInterface, ISpectroInterface> {
 public:
  // Defined after the class, because its rows take the addresses of members declared further down.
  static std::span<const TypedEntry<CSpectroInterface>> TypeTable();

  // ---- loading and the error-parameter family ----
  HRESULT Load(BSTR path, LONG* error) override {
    // Converting the path builds a string, which can throw, so the body runs inside GuardedEntry.
    // Members that only pass numbers to the wrapper do without it, since the wrapper's forwarding
    // lets no exception out.
    return GuardedEntry([&]() -> HRESULT {
      // The wrapper answers 1 for success and 0 for failure; the error parameter turns this round,
      // 0 for success and 1 for failure. The converted path is a temporary that lives until the
      // call has returned.
      if (wrapper_.Load(BstrToAnsi(path).c_str())) {
        // Asked for only after a successful Load, when the new driver is bound and has been given
        // its handle.
        driver_ = wrapper_.GetDriverInstance();
        Put(error, 0);
      } else {
        Put(error, 1);
      }
      return S_OK;
    });
  }
  HRESULT GetDriverInstance(std::intptr_t* instance, LONG*) override {
    // The handle travels as a plain number. With no driver bound the wrapper answers null and the
    // caller gets 0.
    Put(instance, reinterpret_cast<std::intptr_t>(wrapper_.GetDriverInstance()));
    return S_OK;
  }
  HRESULT InitializeDriver(LONG* error) override {
    // The flag is stored in the driver, so it has to be set before the call that reads it.
    wrapper_.SetSpare4(1);  // the connect dialog shows
    // The result is kept aside so that the flag can be cleared before it is reported. The wrapper
    // turns an exception from the driver into -1, so the clearing below is reached in that case
    // too.
    const int result = wrapper_.InitializeDriver();
    wrapper_.SetSpare4(0);
    Put(error, result);
    return S_OK;
  }
  HRESULT SetEmulationMode(LONG emulation, LONG* error) override {
    // The driver's own answer becomes the error, or -1 when there is no driver or it lacks the
    // export.
    Put(error, wrapper_.SetEmulationMode(emulation));
    return S_OK;
  }
  HRESULT ControlPanel(LONG* error) override {
    // Raised and lowered around the call as in InitializeDriver, so that the setting does not leak
    // into later operations.
    wrapper_.SetSpare4(1);
    wrapper_.ControlPanel();
    wrapper_.SetSpare4(0);
    // The wrapper's answer is not passed on: the error is 0 whether or not the driver has a
    // control panel.
    Put(error, 0);
    return S_OK;
  }
  HRESULT SetWavelengthInterval(LONG interval, LONG* error) override {
    Put(error, wrapper_.SetWavelengthInterval(interval));
    return S_OK;
  }
  // As in the other members built on Result, the number the driver returns is the error itself,
  // and -1 means the call could not be made.
  HRESULT Calibrate(LONG* error) override { return Result(error, wrapper_.Calibrate()); }
  HRESULT CalibrateWhite(LONG* error) override { return Result(error, wrapper_.CalibrateWhite()); }
  HRESULT CalibrateBlack(LONG* error) override { return Result(error, wrapper_.CalibrateBlack()); }
  // Gives back one Load. With a reference count of 2 the driver stays bound and only the count
  // drops to 1; at 1 it drops to 0, the port is closed and the driver is unbound. The wrapper
  // returns 0 on each of these paths, so the error is 0 as well.
  HRESULT Unload(LONG* error) override { return Result(error, wrapper_.Unload()); }

  // ---- measurements: a null array gives error 1 without a call ----
  HRESULT Measure(double* data, LONG* error) override {
    // The array's length is not known here. The caller must supply room for all the values the
    // driver writes.
    return Result(error, data ? wrapper_.Measure(data) : 1);
  }
  HRESULT RemoteMeasure(double* data, LONG* error) override {
    return Result(error, data ? wrapper_.RemoteMeasure(data) : 1);
  }
  HRESULT TriggerMeasurement(double* data, LONG showMessage, LONG* error) override {
    // showMessage goes to the driver unchanged; only the array is checked.
    return Result(error, data ? wrapper_.TriggerMeasurement(data, showMessage) : 1);
  }
  HRESULT TriggerMeasurement_SCI_SCE(double* data, LONG showMessage, LONG* error) override {
    return Result(error, data ? wrapper_.TriggerMeasurement_SCI_SCE(data, showMessage) : 1);
  }
  HRESULT Measure_SCI_SCE(double* data, BSTR* status, LONG* error) override {
    // WithStatus owns the null check and the text buffer; the lambda adds only which wrapper call
    // to make. The three members that follow work the same way.
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.Measure_SCI_SCE(data, text); });
  }
  HRESULT RemoteMeasure_SCI_SCE(double* data, BSTR* status, LONG* error) override {
    // Reaches the driver under another name: the wrapper looks for the export
    // PerformRemoteMeasurementEx.
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.RemoteMeasure_SCI_SCE(data, text); });
  }
  HRESULT MeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) override {
    // The gloss argument is captured by the lambda, so WithStatus needs no knowledge of it.
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.MeasureGloss(data, text, gloss); });
  }
  HRESULT RemoteMeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) override {
    return WithStatus(data, status, error,
                      [&](char* text) { return wrapper_.RemoteMeasureGloss(data, text, gloss); });
  }

  // ---- value getters with an error parameter ----
  HRESULT GetAngleCount(LONG* count, LONG* error) override {
    // For this getter and the next four, failure shows in the value and not in the error: without
    // a driver the count is -1 while the error is 0.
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
  // Each line of this list makes one override that stores the expression in *value through Result.
  // Where the wrapper has no driver, its fallback is what the caller reads, so Calibrated gives -1
  // rather than 0. A caller testing such a flag for nonzero would take that as yes.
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
  // The last argument is the stored specular component that counts as yes: 1 here, 0 for IsSCI.
  // The setters SetSCE and SetSCI store the same two numbers, and the pairs must stay in step.
  HRESULT IsSCE(LONG* value) override { return SpecularAnswer(value, wrapper_.IsSCESupported(), 1); }

  // ---- setters without results ----
#define HUBRIX_ACTION(method, expression) \
  HRESULT method() override {             \
    expression;                           \
    return S_OK;                          \
  }
  // Whatever the wrapper answers is dropped, so a caller learns of a refusal only by reading the
  // state back. The mode setters store 0, 1 and 2, the numbers that IsModeReflectance,
  // IsModeTransmission and IsModeCorrelatedHaze compare with.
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
    // The number goes on without a range check, in the numbering of the enum above: SetLens(0) has
    // the effect of SetLensLarge.
    wrapper_.SetLensSize(size);
    return S_OK;
  }
  HRESULT SetAperture(LONG) override { return S_OK; }
  HRESULT SetSC(LONG) override { return S_OK; }
  HRESULT put_Mode(LONG value) override {
    // Takes the raw number, so modes beyond the three with named setters can be passed; accepting
    // them is up to the driver.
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
      // The driver is handed a pointer into a temporary string, valid only until the call returns.
      wrapper_.SetPort(BstrToAnsi(text).c_str());
      return S_OK;
    });
  }
  HRESULT SetLanguage(BSTR language) override {
    return GuardedEntry([&]() -> HRESULT {
      // The same lifetime holds here: the converted language text is gone once the statement ends.
      wrapper_.SetLanguage(BstrToAnsi(language).c_str());
      return S_OK;
    });
  }

  // ---- port bytes as one-character texts ----
  HRESULT get_ByteSize(BSTR* text) override { return ByteText(text, wrapper_.GetByteSize()); }
  // The character's code is the setting, not a printed digit: a stored 2 comes out as the
  // character with code 2. Without a driver the wrapper answers 255, and that code is returned.
  HRESULT get_StopBits(BSTR* text) override { return ByteText(text, wrapper_.GetStopBits()); }
  HRESULT get_Parity(BSTR* text) override { return ByteText(text, wrapper_.GetParity()); }
  HRESULT put_ByteSize(BSTR text) override {
    // The inverse of get_ByteSize: a text whose first character has code 8 stores 8, whereas the
    // digit "8" would store 56, its character code.
    wrapper_.SetByteSize(FirstCode(text));
    return S_OK;
  }
  HRESULT put_StopBits(BSTR text) override {
    // An empty or null text is not refused; it stores 0.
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
  // Each property has its own buffer and runs inside GuardedEntry because the buffer is allocated.
  // When the wrapper reports anything but 0, its fallback text is not delivered and the caller's
  // BSTR keeps its earlier value.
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
      // Passing the buffer by reference makes the argument order harmless: the driver has filled
      // it before TextOnSuccess starts to read.
      return TextOnSuccess(text, buffer, wrapper_.GetAngleLabel(buffer.data(), index));
    });
  }
  HRESULT get_SerialNumber(LONG show, BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      // A nonzero show first runs the driver's own entry step, so that a number entered there can
      // be read below. Its result is ignored, and the reading takes place either way.
      if (show) wrapper_.EnterSerialNumber(nullptr, nullptr, nullptr);
      TextBuffer buffer;
      // Without a driver the wrapper writes "n/a" but answers -1, so that text stays in the buffer
      // and *text is not changed.
      return TextOnSuccess(text, buffer, wrapper_.GetSerialNumber(buffer.data()));
    });
  }
  HRESULT GetErrorMessage(LONG code, BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer;
      // The result is not looked at. If the driver cannot be asked, the buffer is still all zero
      // and the caller receives an empty text.
      wrapper_.GetErrorMessage(code, buffer.data());
      SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT GetDigitalSignature(BSTR* text) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer(kLongTextRoom);
      // The text is delivered whatever the result. With no driver or no such export it is the
      // wrapper's "V1", so the caller cannot tell that case from a driver that answers the same.
      wrapper_.GetDigitalSignature(buffer.data());
      SetText(text, buffer.text());
      return S_OK;
    });
  }

  // ---- the rest ----
  HRESULT ReadHead(LONG operation, double* data, BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      // One less than the room, because TextBuffer adds a byte: the buffer is 2048 bytes in all.
      TextBuffer buffer(kReadHeadRoom - 1);
      // The text is both input and output. A missing or null BSTR means no input, and the driver
      // then sees an empty buffer.
      if (text && *text) {
        const std::string in = BstrToAnsi(*text);
        // Stops at 2047 bytes so that the last one stays NUL: a text of 3000 bytes is cut to its
        // first 2047, while "abc" fills three and leaves the rest zero.
        std::memcpy(buffer.data(), in.data(), std::min(in.size(), kReadHeadRoom - 1));
      }
      // The error is stored before the text is built, so it has been delivered even if making the
      // BSTR fails.
      Put(error, wrapper_.ReadHead(operation, data, nullptr, buffer.data()));
      // Replaces the input with what the buffer holds now, also after a failed call. If the driver
      // wrote nothing, the caller gets its own text back, cut to the room.
      if (text) SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT GetGanzGriesserParameters(double* phi, double* d, double* bandwidth, double* p,
                                    double* q, double* c, double* m, double* n,
                                    double* k) override {
    // The driver writes here and not into the caller's variables, so a call that fails halfway
    // cannot leave them partly changed.
    double v[9] = {};
    if (wrapper_.GetGanzGriesserParameters(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                           &v[8]) != 0) {
      // A nonzero answer wipes all nine, including any the driver had already written. The caller
      // sees zeros and no error number.
      for (double& x : v) x = 0.0;
    }
    // Must list the parameters in the order in which v was handed to the driver; swapping two here
    // would silently exchange their values.
    double* out[9] = {phi, d, bandwidth, p, q, c, m, n, k};
    for (int i = 0; i < 9; ++i) Put(out[i], v[i]);
    return S_OK;
  }
  HRESULT InitTranslation(std::intptr_t manager) override {
    // The address arrives as a number and becomes a pointer again. The wrapper's answer is
    // dropped, here and in the two members below.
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
    // The caller's two integers are the storage the driver writes to. This works because
    // std::intptr_t is as wide as a pointer.
    wrapper_.InstrumentTranslationTarget(reinterpret_cast<HMODULE*>(instance),
                                         reinterpret_cast<void**>(table));
    return S_OK;
  }
  HRESULT GetEmbeddedProfile(BSTR* text, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer(kLongTextRoom);
      // The wrapper's fallback for this call is 0, so a driver without the export looks like
      // success with an empty text: error 0 and "".
      const int result = wrapper_.GetEmbeddedProfile(buffer.data());
      Put(error, result);
      // The text is replaced only on success; after an error the caller's BSTR is as it was.
      if (result == 0) SetText(text, buffer.text());
      return S_OK;
    });
  }
  HRESULT SendEmbeddedProfile(BSTR data, LONG length, LONG* error) override {
    return GuardedEntry([&]() -> HRESULT {
      const std::string bytes = BstrToAnsi(data);
      // A zero or negative length becomes 0, which keeps it from turning into a huge unsigned size
      // in the allocation below.
      const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
      // One extra byte keeps the data closed by a NUL. With length 10 and the text "abc" there are
      // 11 bytes, three of them filled; with length 2 only "ab" is taken.
      std::vector<char> copy(size + 1, '\0');
      // Only what the text holds is copied; the rest of the buffer stays zero.
      std::memcpy(copy.data(), bytes.data(), std::min(size, bytes.size()));
      // The driver is told the requested size, not the number of bytes copied, so in the example
      // with length 10 it receives 10.
      Put(error, wrapper_.SendEmbeddedProfile(copy.data(), static_cast<int>(size)));
      return S_OK;
    });
  }
  HRESULT SetEmbeddedProfileDaysToExpiration(LONG days, LONG* error) override {
    return Result(error, wrapper_.SetEmbeddedProfileDaysToExpiration(days));
  }
  HRESULT UnsolicitedCallback(std::intptr_t function) override {
    // Address 0 makes no call at all, so passing it does not reset a callback handed over earlier.
    if (function != 0) wrapper_.UnsolicitedCallback(function);
    return S_OK;
  }
  HRESULT IsConfiguredToProfile(BSTR* text, LONG* error, LONG* result) override {
    return GuardedEntry([&]() -> HRESULT {
      TextBuffer buffer;
      // Starts at 0 because the wrapper does not touch it when the export is missing; the caller
      // then gets error 0, result 1 and an empty text.
      int flag = 0;
      const int answer = wrapper_.IsConfiguredToProfile(&flag, buffer.data());
      Put(result, answer);
      // The two numbers go to different places: the driver's return value is the result, and the
      // flag it fills in is the error.
      Put(error, flag);
      SetText(text, buffer.text());
      return S_OK;
    });
  }

  // ---- IDispatch forms of the members whose slot types do not travel there ----
  // An array that is not a vector of doubles is refused before any call.
  template <class Fn>
  static HRESULT WithSpectrum(SAFEARRAY** data, Fn call) {
    // Shared by the Disp... measurements and DispReadHead. The SpectrumArg lives until the call
    // has returned, so the pointer from Data() is used only while it exists.
    return GuardedEntry([&]() -> HRESULT {
      SpectrumArg s(data);
      // A refused array ends here with a failing HRESULT and the error parameter unset, unlike a
      // null array in a typed measurement, which gives S_OK and error 1.
      return s.Rejected() ? DISP_E_TYPEMISMATCH : call(s.Data());
    });
  }
  HRESULT DispGetDriverInstance(double* instance, LONG*) {
    // A double holds whole numbers exactly up to 2 to the power 53, so a handle below that comes
    // through unchanged and a larger one could be rounded.
    Put(instance, static_cast<double>(reinterpret_cast<std::intptr_t>(wrapper_.GetDriverInstance())));
    return S_OK;
  }
  // One adapter for all members that take a single address. The target is a template argument, so
  // each instance has the plain signature a table row needs.
  template <HRESULT (CSpectroInterface::*M)(std::intptr_t)>
  HRESULT DispPointer(VARIANT value) {
    std::intptr_t pointer = 0;
    const HRESULT hr = PointerFromVariant(value, pointer);
    // The member runs only with a converted address; a failed conversion is returned as it is.
    return FAILED(hr) ? hr : (this->*M)(pointer);
  }
  // The two places the driver fills, as the slot takes them: addresses given
  // as numbers (0: none).  A reference is refused: the driver writes a
  // module handle and four function addresses, more than the variant
  // behind a reference holds.
  HRESULT DispTranslationTarget(VARIANT instance, VARIANT table) {
    // Both arguments are converted before anything is called, so a bad table leaves the driver
    // uncalled even when the instance was good.
    std::intptr_t where[2] = {};
    const VARIANT* given[2] = {&instance, &table};
    for (int i = 0; i < 2; ++i) {
      // Tested before the conversion, so that a reference is turned down whatever type it refers
      // to.
      if (given[i]->vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
      const HRESULT hr = PointerFromVariant(*given[i], where[i]);
      if (FAILED(hr)) return hr;
    }
    return TranslationTarget(reinterpret_cast<std::intptr_t*>(where[0]), reinterpret_cast<std::intptr_t*>(where[1]));
  }
  // Spectra arrive as arrays of doubles.
  HRESULT DispMeasure(SAFEARRAY** data, LONG* error) {
    // The array becomes a plain pointer and the typed override does the rest, including its own
    // null check. The forms below differ only in the arguments they carry along.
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
    // Unlike the measurements, ReadHead has no null check on its data and passes the pointer
    // straight to the driver.
    return WithSpectrum(data, [&](double* values) { return ReadHead(operation, values, text, error); });
  }

 private:
  template <class T>
  static HRESULT Result(LONG* out, T value) {
    // The cast lets one helper serve int and bool. With a geometry of 1, IsGeometrySphere stores 1
    // and IsGeometry_0_45 stores 0; with the fallback of -1 all three geometry flags are 0.
    Put(out, static_cast<LONG>(value));
    return S_OK;
  }
  static HRESULT ValueAndError(LONG* value, LONG* error, int result) {
    Put(value, result);
    // Always 0, whatever the value; see GetAngleCount for how a failure shows.
    Put(error, 0);
    return S_OK;
  }
  // The common path of the four measurements that also return a status text.
  template <class Fn>
  HRESULT WithStatus(double* data, BSTR* status, LONG* error, Fn measure) {
    return GuardedEntry([&]() -> HRESULT {
      // Leaves before the buffer is made, so the status keeps its earlier value and the driver is
      // not called.
      if (!data) return Result(error, 1);
      TextBuffer buffer;
      // Stored before the status text is made, so a failure in building the text does not lose the
      // outcome of the measurement.
      Put(error, measure(buffer.data()));
      // Done for every result. A failed measurement can thus explain itself, and without a driver
      // the status is empty and the error -1.
      SetText(status, buffer.text());
      return S_OK;
    });
  }
  static HRESULT TextOnSuccess(BSTR* text, const TextBuffer& buffer, int result) {
    // A nonzero result leaves *text alone and is not reported in any other way, so callers should
    // start from a null BSTR to notice it.
    if (result == 0) SetText(text, buffer.text());
    return S_OK;
  }
  HRESULT SpecularAnswer(LONG* value, int supported, int whenOne) {
    // An instrument without this component answers 0 without being asked for its stored state.
    if (!supported) return Result(value, 0);
    const int specular = wrapper_.GetSpecularComponent();
    // Any other state, such as the wrapper's -1, leaves *value as it was. With a state of 1, IsSCE
    // gives 1 and IsSCI gives 0.
    if (specular == 0 || specular == 1) Put(value, specular == whenOne ? 1 : 0);
    return S_OK;
  }
  static HRESULT ByteText(BSTR* text, BYTE value) {
    if (!text) return S_OK;
    const OLECHAR c = value;
    // The old text is released before it is replaced, so *text must hold null or a valid BSTR on
    // entry; an uninitialised pointer would be freed.
    SysFreeString(*text);
    *text = SysAllocStringLen(&c, 1);
    return S_OK;
  }
  static BYTE FirstCode(BSTR text) {
    // SysStringLen gives 0 for a null BSTR, so null is never indexed. The cast keeps the low eight
    // bits: a character with code 0x0138 gives 0x38.
    return static_cast<BYTE>(SysStringLen(text) > 0 ? text[0] : 0);
  }

  // Each object has its own wrapper, but all wrappers call the one driver bound for the process. A
  // Load or a setting made through one object is therefore seen by the others.
  CInstrumentWrapper wrapper_;
  HMODULE driver_ = nullptr;  // the driver handle of the last successful Load
};

using C = CSpectroInterface;

std::span<const TypedEntry<C>> C::TypeTable() {
  // The names and numbers are what late-bound clients use, so an existing row keeps both; the
  // numbering has gaps, for example between 11 and 17. A property that can be read and written has
  // two rows with the same name and number, as BaudRate has with 66. Where a row names a Disp...
  // member, the public name is that of the typed method: "Measure" leads to DispMeasure. Pointing
  // such a row at the typed method would offer a raw pointer where IDispatch callers have an array
  // or a number.
  static constexpr TypedEntry<C> kTable[] = {
      typed::Method<&C::Load>("Load", 1),
      typed::Method<&C::DispGetDriverInstance>("GetDriverInstance", 3),
      typed::Method<&C::InitializeDriver>("InitializeDriver", 4),
      typed::Method<&C::SetEmulationMode>("SetEmulationMode", 5),
      typed::Method<&C::ControlPanel>("ControlPanel", 6),
      typed::Method<&C::SetWavelengthInterval>("SetWavelengthInterval", 7),
      typed::Method<&C::DispMeasure>("Measure", 8),
      typed::Method<&C::Calibrate>("Calibrate", 9),
      typed::Method<&C::CalibrateWhite>("CalibrateWhite", 10),
      typed::Method<&C::CalibrateBlack>("CalibrateBlack", 11),
      typed::Method<&C::GetAngleCount>("GetAngleCount", 17),
      typed::Method<&C::Unload>("Unload", 18),
      typed::Method<&C::GetStartingWavelength>("GetStartingWavelength", 19),
      typed::Method<&C::GetEndingWavelength>("GetEndingWavelength", 20),
      typed::Method<&C::GetWavelengthInterval>("GetWavelengthInterval", 21),
      typed::Method<&C::GetWavelengthCount>("GetWavelengthCount", 22),
      typed::Method<&C::IsCalibrated>("IsCalibrated", 23),
      typed::Method<&C::IsEmulationMode>("IsEmulationMode", 24),
      typed::Method<&C::IsSCE>("IsSCE", 25),
      typed::Method<&C::IsSCI>("IsSCI", 26),
      typed::Method<&C::IsValidInstrument>("IsValidInstrument", 27),
      typed::Method<&C::SetLensExtraLarge>("SetLensExtraLarge", 28),
      typed::Method<&C::SetLensLarge>("SetLensLarge", 29),
      typed::Method<&C::SetLensMedium>("SetLensMedium", 30),
      typed::Method<&C::SetLensSmall>("SetLensSmall", 31),
      typed::Method<&C::SetLensVerySmall>("SetLensVerySmall", 32),
      typed::Method<&C::SetLens>("SetLens", 33),
      typed::Method<&C::SetSCE>("SetSCE", 34),
      typed::Method<&C::SetSCI>("SetSCI", 35),
      typed::Method<&C::SetApertureExtraLarge>("SetApertureExtraLarge", 36),
      typed::Method<&C::SetApertureLarge>("SetApertureLarge", 37),
      typed::Method<&C::SetApertureMedium>("SetApertureMedium", 38),
      typed::Method<&C::SetApertureSmall>("SetApertureSmall", 39),
      typed::Method<&C::SetApertureVerySmall>("SetApertureVerySmall", 40),
      typed::Method<&C::SetUVIncluded>("SetUVIncluded", 41),
      typed::Method<&C::SetAperture>("SetAperture", 42),
      typed::Method<&C::SetUVExcluded>("SetUVExcluded", 43),
      typed::Method<&C::SetUVPartial>("SetUVPartial", 44),
      typed::Method<&C::SetSC>("SetSC", 45),
      typed::Method<&C::IsLensExtraLarge>("IsLensExtraLarge", 46),
      typed::Method<&C::IsLensLarge>("IsLensLarge", 47),
      typed::Method<&C::IsLensMedium>("IsLensMedium", 48),
      typed::Method<&C::IsLensSmall>("IsLensSmall", 49),
      typed::Method<&C::IsLensVerySmall>("IsLensVerySmall", 50),
      typed::Method<&C::IsApertureExtraLarge>("IsApertureExtraLarge", 51),
      typed::Method<&C::IsApertureLarge>("IsApertureLarge", 52),
      typed::Method<&C::IsApertureMedium>("IsApertureMedium", 53),
      typed::Method<&C::IsApertureSmall>("IsApertureSmall", 54),
      typed::Method<&C::IsApertureVerySmall>("IsApertureVerySmall", 55),
      typed::Method<&C::IsGeometrySphere>("IsGeometrySphere", 56),
      typed::Method<&C::IsGeometry_0_45>("IsGeometry_0_45", 57),
      typed::Method<&C::IsGeometryGonio>("IsGeometryGonio", 58),
      typed::Method<&C::IsSCSupported>("IsSCSupported", 59),
      typed::Method<&C::IsSCESupported>("IsSCESupported", 60),
      typed::Method<&C::IsSCISupported>("IsSCISupported", 61),
      typed::Method<&C::IsUVIncluded>("IsUVIncluded", 62),
      typed::Method<&C::IsUVExcluded>("IsUVExcluded", 63),
      typed::Method<&C::IsUVPartial>("IsUVPartial", 64),
      typed::Method<&C::GetErrorMessage>("GetErrorMessage", 65),
      typed::PropGet<&C::get_BaudRate>("BaudRate", 66),
      typed::PropPut<&C::put_BaudRate>("BaudRate", 66),
      typed::PropGet<&C::get_Port>("Port", 67),
      typed::PropPut<&C::put_Port>("Port", 67),
      typed::PropGet<&C::get_ByteSize>("ByteSize", 68),
      typed::PropPut<&C::put_ByteSize>("ByteSize", 68),
      typed::PropGet<&C::get_StopBits>("StopBits", 69),
      typed::PropPut<&C::put_StopBits>("StopBits", 69),
      typed::PropGet<&C::get_Parity>("Parity", 70),
      typed::PropPut<&C::put_Parity>("Parity", 70),
      typed::PropGet<&C::get_InstrumentName>("InstrumentName", 71),
      typed::PropGet<&C::get_EmulationName>("EmulationName", 72),
      typed::PropGet<&C::get_FirmwareVersion>("FirmwareVersion", 74),
      typed::PropGet<&C::get_DriverVersion>("DriverVersion", 75),
      typed::PropGet<&C::get_PROMNumber>("PROMNumber", 76),
      typed::Method<&C::IsTranslucencyCorrectionRequired>("IsTranslucencyCorrectionRequired", 77),
      typed::Method<&C::IsLightLevelTestSupported>("IsLightLevelTestSupported", 78),
      typed::PropGet<&C::get_SerialNumber>("SerialNumber", 79),
      typed::Method<&C::DisableCalvento>("DisableCalvento", 80),
      typed::Method<&C::EnableCalvento>("EnableCalvento", 81),
      typed::Method<&C::IsModeReflectance>("IsModeReflectance", 82),
      typed::Method<&C::IsModeTransmission>("IsModeTransmission", 83),
      typed::Method<&C::IsModeCorrelatedHaze>("IsModeCorrelatedHaze", 84),
      typed::Method<&C::SetModeReflectance>("SetModeReflectance", 85),
      typed::Method<&C::SetModeTransmission>("SetModeTransmission", 86),
      typed::Method<&C::SetModeCorrelatedHaze>("SetModeCorrelatedHaze", 87),
      typed::Method<&C::IsReflectanceSupported>("IsReflectanceSupported", 88),
      typed::Method<&C::IsTransmissionSupported>("IsTransmissionSupported", 89),
      typed::PropGet<&C::get_Mode>("Mode", 90),
      typed::PropPut<&C::put_Mode>("Mode", 90),
      typed::PropGet<&C::get_CalibrationStatus>("CalibrationStatus", 91),
      typed::PropGet<&C::get_MeasurementStatus>("MeasurementStatus", 92),
      typed::PropGet<&C::get_CurrentStatus>("CurrentStatus", 93),
      typed::PropGet<&C::get_TriggerMode>("TriggerMode", 94),
      typed::PropGet<&C::get_StartingWavelength>("StartingWavelength", 95),
      typed::PropGet<&C::get_EndingWavelength>("EndingWavelength", 96),
      typed::PropGet<&C::get_WavelengthInterval>("WavelengthInterval", 97),
      typed::PropGet<&C::get_WavelengthCount>("WavelengthCount", 98),
      typed::Method<&C::IsCorrelatedHazeSupported>("IsCorrelatedHazeSupported", 99),
      typed::PropGet<&C::get_AngleCount>("AngleCount", 100),
      typed::Method<&C::IsAPHASupported>("IsAPHASupported", 101),
      typed::Method<&C::IsOJSupported>("IsOJSupported", 102),
      typed::PropGet<&C::get_StartingVisible>("StartingVisible", 103),
      typed::PropGet<&C::get_VisibleCount>("VisibleCount", 104),
      typed::PropGet<&C::get_AngleLabel>("AngleLabel", 105),
      typed::PropGet<&C::get_Geometry>("Geometry", 106),
      typed::Method<&C::IsOverLightOverDarkSupported>("IsOverLightOverDarkSupported", 107),
      typed::Method<&C::IsConnected>("IsConnected", 108),
      typed::Method<&C::DispPointer<&C::InitTranslation>>("InitTranslation", 109),
      typed::Method<&C::DispPointer<&C::ExitTranslation>>("ExitTranslation", 110),
      typed::Method<&C::DispPointer<&C::EditTranslation>>("EditTranslation", 111),
      typed::Method<&C::DispTranslationTarget>("TranslationTarget", 112),
      typed::PropGet<&C::get_DownloadMode>("DownloadMode", 113),
      typed::PropGet<&C::get_UploadMode>("UploadMode", 114),
      typed::Method<&C::IsAssessmentsSupported>("IsAssessmentsSupported", 115),
      typed::Method<&C::DispRemoteMeasure>("RemoteMeasure", 116),
      typed::Method<&C::UploadRequiresSpecularComponentState>("UploadRequiresSpecularComponentState", 117),
      typed::PropGet<&C::get_CalibrationRequestState>("CalibrationRequestState", 118),
      typed::PropPut<&C::put_CalibrationRequestState>("CalibrationRequestState", 118),
      typed::Method<&C::IsAssymetricalTolerancesRequired>("IsAssymetricalTolerancesRequired", 119),
      typed::Method<&C::IsCalibrationFailureModeSupported>("IsCalibrationFailureModeSupported", 120),
      typed::Method<&C::DispReadHead>("ReadHead", 121),
      typed::Method<&C::GetGanzGriesserParameters>("GetGanzGriesserParameters", 122),
      typed::PropGet<&C::get_DefaultBaudRate>("DefaultBaudRate", 123),
      typed::PropGet<&C::get_ReferenceCount>("ReferenceCount", 124),
      typed::Method<&C::SetLanguage>("SetLanguage", 125),
      typed::Method<&C::DispMeasure_SCI_SCE>("Measure_SCI_SCE", 126),
      typed::Method<&C::IsSCISCESupported>("IsSCISCESupported", 127),
      typed::Method<&C::DispRemoteMeasure_SCI_SCE>("RemoteMeasure_SCI_SCE", 128),
      typed::Method<&C::IsProfiled>("IsProfiled", 129),
      typed::Method<&C::GetDigitalSignature>("GetDigitalSignature", 130),
      typed::Method<&C::IsGlossSupported>("IsGlossSupported", 131),
      typed::Method<&C::DispMeasureGloss>("MeasureGloss", 132),
      typed::Method<&C::DispRemoteMeasureGloss>("RemoteMeasureGloss", 133),
      typed::Method<&C::IsEmbeddedCalventoSupported>("IsEmbeddedCalventoSupported", 134),
      typed::Method<&C::EnableEmbeddedCalvento>("EnableEmbeddedCalvento", 135),
      typed::Method<&C::DisableEmbeddedCalvento>("DisableEmbeddedCalvento", 136),
      typed::Method<&C::GetEmbeddedProfile>("GetEmbeddedProfile", 137),
      typed::Method<&C::SendEmbeddedProfile>("SendEmbeddedProfile", 138),
      typed::Method<&C::IsEmbeddedProfileExpired>("IsEmbeddedProfileExpired", 139),
      typed::Method<&C::IsEmbeddedCalventoEnabled>("IsEmbeddedCalventoEnabled", 140),
      typed::Method<&C::DispTriggerMeasurement>("TriggerMeasurement", 141),
      typed::Method<&C::DispTriggerMeasurement_SCI_SCE>("TriggerMeasurement_SCI_SCE", 142),
      typed::Method<&C::SetEmbeddedProfileDaysToExpiration>("SetEmbeddedProfileDaysToExpiration", 143),
      typed::Method<&C::ResetEmbeddedCalventoExpiration>("ResetEmbeddedCalventoExpiration", 144),
      typed::Method<&C::DispPointer<&C::UnsolicitedCallback>>("UnsolicitedCallback", 145),
      typed::Method<&C::IsConfiguredToProfile>("IsConfiguredToProfile", 146),
  };
  // The table is static, so the returned span stays valid after the function ends.
  return kTable;
}

}  // namespace

// Kept outside the unnamed namespace because the server's object map takes its address, while the
// class itself stays private to this source file.
HRESULT CreateSpectroInterface(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroInterface>(iid, object);
}

// The class table of the server holds this function beside the row for SpectroInterface, which is
// how the member descriptions are reached without access to the class.
std::vector<TypeMember> DescribeSpectroInterface() { return DescribeMembers<CSpectroInterface>(); }

}  // namespace hubrix
