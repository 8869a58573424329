// SpectroServer: the intercept's second automation object.  Its interface
// mirrors a whole instrument driver, but only its first six methods do
// anything: Load and Unload build and delete an instrument object of the
// intercept's model table without connecting to the instrument, and in
// serial-port mode 4 Connect couples two virtual serial ports (Disconnect
// uncouples them).  Every other method answers S_OK and leaves its outputs
// as they are.
#include <plat/com_server.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "InterceptObject.h"
#include "ComSupport.h"
#include "Objects.h"
#include "TypeLibrary.h"
#include "VirtualPortBridge.h"
#include "hubrix/HubrixLib.h"

namespace hubrix {
namespace {

using namespace plat;
using intercept::CInstrumentSeries;
using intercept::CVirtualPortBridge;

// The serial-port mode that couples two virtual ports.
constexpr LONG kVirtualToVirtual = 4;

// Copies unit by unit, without decoding surrogate pairs, so the length stays the same: "COM5"
// gives four characters. It is needed because u16string and wstring are distinct types with no
// conversion between them, while the bridge takes wide text.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Holds two things that do not depend on each other: an instrument object, managed by Load and
// Unload, and a port coupling, managed by Connect and Disconnect. To couple ports a client calls
// SetVirtualToVirtualPorts and SetSerialPortMode(4), in either order, and then Connect, which
// reads both settings at that moment. Later changes to them wait for the next Connect.
class CSpectroServer final : public TypedDispatchObject<CSpectroServer, ISpectroServer> {
 public:
  // Static because DescribeSpectroServer lists the members without creating an object.
  static std::span<const TypedEntry<CSpectroServer>> TypeTable();

  // Final release deletes what Unload and Disconnect have not: the bridge's
  // threads and ports do not outlive the object.
  ~CSpectroServer() {
    // Explicit resets fix the order: the bridge ends first, while the port names still exist. Left
    // to the compiler, members go in reverse order of declaration, which would destroy the two
    // names before the bridge.
    bridge_.reset();
    instrument_.reset();
  }

  // The error parameter is not written, so a client cannot tell from this call whether the name
  // was known. "Kelwyn" and "LUMBREL" are in the table but closed to the server, and leave no
  // object held, just as a misspelt name does.
  HRESULT Load(BSTR model, LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      // The old object goes before the new one is built, so its destructor has stored the counts
      // and closed its direct port by then. It goes even when the new name turns out to be
      // unknown.
      instrument_.reset();
      const std::string name = BstrToAnsi(model);
      modelName_ = intercept::UpperCase(name);
      // An unknown name builds nothing.
      instrument_ = intercept::MakeInstrument(name, intercept::ModelTable::Server);
      return S_OK;
    });
  }
  // The instrument's destructor runs inside this call. A running coupling is not affected, and
  // with nothing loaded the call has no effect.
  HRESULT Unload(LONG*) override {
    instrument_.reset();
    return S_OK;
  }
  // Takes any number without a range check, since Connect compares it with 4 and nothing else.
  // Changing the mode does not stop a coupling that is already running; Disconnect does that.
  HRESULT SetSerialPortMode(LONG mode, LONG*) override {
    mode_ = mode;
    return S_OK;
  }
  // In mode 4 each call builds a fresh bridge, even when the ports are the same as before, so a
  // client can use it to restart a coupling.
  HRESULT Connect(LONG*) override {
    return GuardedEntry([&]() -> HRESULT {
      // Tested before the old bridge is dropped: with a coupling running, SetSerialPortMode(1)
      // followed by Connect leaves that coupling as it is.
      if (mode_ != kVirtualToVirtual) return S_OK;
      // A coupling still running ends before the new one opens its ports.
      bridge_.reset();
      bridge_ = std::make_unique<CVirtualPortBridge>();
      // The ports are named before Start, which opens them. Both wide strings are temporaries, so
      // the pointers passed here are valid only until this statement ends.
      bridge_->SetPorts(Wide(portA_).c_str(), Wide(portB_).c_str());
      // A bridge that cannot open its ports leaves the coupling inactive.
      bridge_->Start();
      return S_OK;
    });
  }
  // Works in any mode and does nothing when no coupling exists. The mode and port names are kept,
  // so a plain Connect sets up the same coupling again.
  HRESULT Disconnect(LONG*) override {
    bridge_.reset();
    return S_OK;
  }
  // Only stores the names; neither is checked here, and a name that does not exist first matters
  // when Connect starts the bridge. They are kept as UTF-16 because the bridge takes wide text,
  // whereas Load converts to 8-bit text to match the model table.
  HRESULT SetVirtualToVirtualPorts(BSTR portA, BSTR portB) override {
    return GuardedEntry([&]() -> HRESULT {
      portA_ = BstrToUtf16(portA);
      portB_ = BstrToUtf16(portB);
      return S_OK;
    });
  }

  // ---- the driver's methods, without effect ----
  HRESULT SetVirtualToPhysicalPorts(BSTR, BSTR) override { return S_OK; }
  // Does not connect to an instrument, in spite of its S_OK. The parameters of these methods are
  // unnamed because nothing reads them, but their types must still match ISpectroServer, or
  // override fails to compile.
  HRESULT InitializeDriver(LONG*) override { return S_OK; }
  HRESULT SetEmulationMode(LONG, LONG*) override { return S_OK; }
  HRESULT ControlPanel(LONG*) override { return S_OK; }
  HRESULT SetWavelengthInterval(LONG, LONG*) override { return S_OK; }
  // No reading is stored: the caller's array keeps what it held before the call, and S_OK does not
  // mean that it holds a measurement.
  HRESULT Measure(double*, LONG*) override { return S_OK; }
  HRESULT Calibrate(LONG*) override { return S_OK; }
  HRESULT CalibrateWhite(LONG*) override { return S_OK; }
  HRESULT CalibrateBlack(LONG*) override { return S_OK; }
  // Neither pointer is dereferenced, so null is accepted for both. The same holds for the pointers
  // of the other methods in this section.
  HRESULT GetAngleCount(LONG*, LONG*) override { return S_OK; }
  HRESULT GetStartingWavelength(LONG*, LONG*) override { return S_OK; }
  HRESULT GetEndingWavelength(LONG*, LONG*) override { return S_OK; }
  HRESULT GetWavelengthInterval(LONG*, LONG*) override { return S_OK; }
  HRESULT GetWavelengthCount(LONG*, LONG*) override { return S_OK; }
  // For this and the other Is... queries the answer would travel through the pointer, so S_OK is
  // not a yes. A caller that sets its variable to 0 first reads 0 afterwards.
  HRESULT IsCalibrated(LONG*) override { return S_OK; }
  HRESULT IsEmulationMode(LONG*) override { return S_OK; }
  HRESULT IsSCE(LONG*) override { return S_OK; }
  HRESULT IsSCI(LONG*) override { return S_OK; }
  HRESULT IsValidInstrument(LONG*) override { return S_OK; }
  // The setters for lens, aperture, specular component and UV keep nothing, so a later query such
  // as IsLensExtraLarge has no setting to report.
  HRESULT SetLensExtraLarge() override { return S_OK; }
  HRESULT SetLensLarge() override { return S_OK; }
  HRESULT SetLensMedium() override { return S_OK; }
  HRESULT SetLensSmall() override { return S_OK; }
  HRESULT SetLensVerySmall() override { return S_OK; }
  // Any number is accepted, as there is no range to check it against; SetAperture and SetSC behave
  // alike.
  HRESULT SetLens(LONG) override { return S_OK; }
  HRESULT SetSCE() override { return S_OK; }
  HRESULT SetSCI() override { return S_OK; }
  HRESULT SetApertureExtraLarge() override { return S_OK; }
  HRESULT SetApertureLarge() override { return S_OK; }
  HRESULT SetApertureMedium() override { return S_OK; }
  HRESULT SetApertureSmall() override { return S_OK; }
  HRESULT SetApertureVerySmall() override { return S_OK; }
  HRESULT SetUVIncluded() override { return S_OK; }
  HRESULT SetAperture(LONG) override { return S_OK; }
  HRESULT SetUVExcluded() override { return S_OK; }
  HRESULT SetUVPartial() override { return S_OK; }
  HRESULT SetSC(LONG) override { return S_OK; }
  HRESULT IsLensExtraLarge(LONG*) override { return S_OK; }
  HRESULT IsLensLarge(LONG*) override { return S_OK; }
  HRESULT IsLensMedium(LONG*) override { return S_OK; }
  HRESULT IsLensSmall(LONG*) override { return S_OK; }
  HRESULT IsLensVerySmall(LONG*) override { return S_OK; }
  HRESULT IsApertureExtraLarge(LONG*) override { return S_OK; }
  HRESULT IsApertureLarge(LONG*) override { return S_OK; }
  HRESULT IsApertureMedium(LONG*) override { return S_OK; }
  HRESULT IsApertureSmall(LONG*) override { return S_OK; }
  HRESULT IsApertureVerySmall(LONG*) override { return S_OK; }
  HRESULT IsGeometrySphere(LONG*) override { return S_OK; }
  HRESULT IsGeometry_0_45(LONG*) override { return S_OK; }
  HRESULT IsGeometryGonio(LONG*) override { return S_OK; }
  HRESULT IsSCSupported(LONG*) override { return S_OK; }
  HRESULT IsSCESupported(LONG*) override { return S_OK; }
  HRESULT IsSCISupported(LONG*) override { return S_OK; }
  HRESULT IsUVIncluded(LONG*) override { return S_OK; }
  HRESULT IsUVExcluded(LONG*) override { return S_OK; }
  HRESULT IsUVPartial(LONG*) override { return S_OK; }
  // No string is allocated. A caller that frees the result must start with a null pointer, which
  // SysFreeString accepts; this applies to each BSTR output in this section.
  HRESULT GetErrorMessage(LONG, BSTR*) override { return S_OK; }
  // A get_ and put_ pair forms one property under one number in the table. The value put is not
  // kept: after BaudRate is set to 9600, reading it leaves the reader's variable as it was.
  HRESULT get_BaudRate(LONG*) override { return S_OK; }
  HRESULT put_BaudRate(LONG) override { return S_OK; }
  HRESULT get_Port(BSTR*) override { return S_OK; }
  HRESULT put_Port(BSTR) override { return S_OK; }
  HRESULT get_ByteSize(BSTR*) override { return S_OK; }
  HRESULT put_ByteSize(BSTR) override { return S_OK; }
  HRESULT get_StopBits(BSTR*) override { return S_OK; }
  HRESULT put_StopBits(BSTR) override { return S_OK; }
  HRESULT get_Parity(BSTR*) override { return S_OK; }
  HRESULT put_Parity(BSTR) override { return S_OK; }
  HRESULT get_InstrumentName(BSTR*) override { return S_OK; }
  HRESULT get_EmulationName(BSTR*) override { return S_OK; }
  HRESULT get_FirmwareVersion(BSTR*) override { return S_OK; }
  HRESULT get_DriverVersion(BSTR*) override { return S_OK; }
  HRESULT get_PROMNumber(BSTR*) override { return S_OK; }
  HRESULT IsTranslucencyCorrectionRequired(LONG*) override { return S_OK; }
  HRESULT IsLightLevelTestSupported(LONG*) override { return S_OK; }
  // Does not ask the instrument object for its number, even after a successful Load.
  HRESULT get_SerialNumber(LONG, BSTR*) override { return S_OK; }
  // Does not reach the loaded instrument's profiling flag, and neither does EnableCalvento below.
  // The methods of the same names in CVSpectroIntercept do change that flag.
  HRESULT DisableCalvento(LONG*) override { return S_OK; }
  HRESULT EnableCalvento(LONG*) override { return S_OK; }
  HRESULT IsModeReflectance(LONG*) override { return S_OK; }
  HRESULT IsModeTransmission(LONG*) override { return S_OK; }
  HRESULT IsModeCorrelatedHaze(LONG*) override { return S_OK; }
  HRESULT SetModeReflectance() override { return S_OK; }
  HRESULT SetModeTransmission() override { return S_OK; }
  HRESULT SetModeCorrelatedHaze() override { return S_OK; }
  HRESULT IsReflectanceSupported(LONG*) override { return S_OK; }
  HRESULT IsTransmissionSupported(LONG*) override { return S_OK; }
  // Not connected with mode_, which belongs to SetSerialPortMode: putting 4 here does not prepare
  // a Connect.
  HRESULT get_Mode(LONG*) override { return S_OK; }
  HRESULT put_Mode(LONG) override { return S_OK; }
  HRESULT get_CalibrationStatus(BSTR*) override { return S_OK; }
  HRESULT get_MeasurementStatus(BSTR*) override { return S_OK; }
  HRESULT get_CurrentStatus(BSTR*) override { return S_OK; }
  HRESULT get_TriggerMode(LONG*) override { return S_OK; }
  // A separate member from the method GetStartingWavelength: the method has number 17 and this
  // property 92. The ending wavelength, interval, wavelength count and angle count come in both
  // forms too, and both must stay for clients bound to either one.
  HRESULT get_StartingWavelength(LONG*) override { return S_OK; }
  HRESULT get_EndingWavelength(LONG*) override { return S_OK; }
  HRESULT get_WavelengthInterval(LONG*) override { return S_OK; }
  HRESULT get_WavelengthCount(LONG*) override { return S_OK; }
  HRESULT IsCorrelatedHazeSupported(LONG*) override { return S_OK; }
  HRESULT get_AngleCount(LONG*) override { return S_OK; }
  HRESULT IsAPHASupported(LONG*) override { return S_OK; }
  HRESULT IsOJSupported(LONG*) override { return S_OK; }
  HRESULT get_StartingVisible(LONG*) override { return S_OK; }
  HRESULT get_VisibleCount(LONG*) override { return S_OK; }
  HRESULT get_AngleLabel(LONG, BSTR*) override { return S_OK; }
  HRESULT get_Geometry(LONG*) override { return S_OK; }
  HRESULT IsOverLightOverDarkSupported(LONG*) override { return S_OK; }
  // Says nothing about the coupling: the caller's variable is left alone whether or not a bridge
  // is running.
  HRESULT IsConnected(LONG*) override { return S_OK; }
  // The argument is a pointer-sized integer, so its width follows the process, 32 or 64 bits. It
  // is neither used nor kept.
  HRESULT InitTranslation(std::intptr_t) override { return S_OK; }
  HRESULT ExitTranslation(std::intptr_t) override { return S_OK; }
  HRESULT EditTranslation(std::intptr_t) override { return S_OK; }
  HRESULT TranslationTarget(std::intptr_t*, std::intptr_t*) override { return S_OK; }
  HRESULT get_DownloadMode(LONG*) override { return S_OK; }
  HRESULT get_UploadMode(LONG*) override { return S_OK; }
  HRESULT IsAssessmentsSupported(LONG*) override { return S_OK; }
  HRESULT RemoteMeasure(double*, LONG*) override { return S_OK; }
  HRESULT UploadRequiresSpecularComponentState(LONG*) override { return S_OK; }
  HRESULT get_CalibrationRequestState(LONG*) override { return S_OK; }
  HRESULT put_CalibrationRequestState(LONG) override { return S_OK; }
  HRESULT IsAssymetricalTolerancesRequired(LONG*) override { return S_OK; }
  HRESULT IsCalibrationFailureModeSupported(LONG*) override { return S_OK; }
  HRESULT ReadHead(LONG, double*, BSTR*, LONG*) override { return S_OK; }
  // Has no error parameter, so a client gets no sign that its nine values are still the ones it
  // passed in.
  HRESULT GetGanzGriesserParameters(double*, double*, double*, double*, double*, double*,
                                    double*, double*, double*) override { return S_OK; }
  HRESULT get_DefaultBaudRate(LONG*) override { return S_OK; }
  HRESULT get_ReferenceCount(LONG*) override { return S_OK; }
  HRESULT SetLanguage(BSTR) override { return S_OK; }
  HRESULT Measure_SCI_SCE(double*, BSTR*, LONG*) override { return S_OK; }
  HRESULT IsSCISCESupported(LONG*) override { return S_OK; }
  HRESULT RemoteMeasure_SCI_SCE(double*, BSTR*, LONG*) override { return S_OK; }
  HRESULT IsProfiled(LONG*) override { return S_OK; }
  HRESULT GetDigitalSignature(BSTR*) override { return S_OK; }
  HRESULT IsGlossSupported(LONG*) override { return S_OK; }
  HRESULT MeasureGloss(double*, BSTR*, LONG, LONG*) override { return S_OK; }
  HRESULT RemoteMeasureGloss(double*, BSTR*, LONG, LONG*) override { return S_OK; }
  HRESULT IsEmbeddedCalventoSupported(LONG*) override { return S_OK; }
  HRESULT EnableEmbeddedCalvento(LONG*) override { return S_OK; }
  HRESULT DisableEmbeddedCalvento(LONG*) override { return S_OK; }
  HRESULT GetEmbeddedProfile(BSTR*, LONG*) override { return S_OK; }
  HRESULT SendEmbeddedProfile(BSTR, LONG, LONG*) override { return S_OK; }
  HRESULT IsEmbeddedProfileExpired(LONG*) override { return S_OK; }
  HRESULT IsEmbeddedCalventoEnabled(LONG*) override { return S_OK; }
  HRESULT TriggerMeasurement(double*, LONG, LONG*) override { return S_OK; }
  HRESULT TriggerMeasurement_SCI_SCE(double*, LONG, LONG*) override { return S_OK; }
  HRESULT SetEmbeddedProfileDaysToExpiration(LONG, LONG*) override { return S_OK; }
  HRESULT ResetEmbeddedCalventoExpiration(LONG*) override { return S_OK; }
  // The function is not kept, so this object never calls it. Clients that want counter updates
  // register with CVSpectroIntercept instead.
  HRESULT UnsolicitedCallback(std::intptr_t) override { return S_OK; }
  HRESULT IsConfiguredToProfile(BSTR*, LONG*, LONG*) override { return S_OK; }

  // Any arguments, nothing touched.
  static HRESULT InvokeInert(CSpectroServer&, com::DispCall&) { return S_OK; }

 private:
  // Starts at a value other than 4, so Connect does nothing until a client has chosen the mode.
  LONG mode_ = 1;
  std::string modelName_;  // upper-cased
  // Null until a Load finds its model, and after Unload.
  std::unique_ptr<CInstrumentSeries> instrument_;
  // Non-null from a Connect in mode 4 until Disconnect, even when Start could not open the ports,
  // so it does not prove that a coupling is active.
  std::unique_ptr<CVirtualPortBridge> bridge_;
  // Both names are empty until SetVirtualToVirtualPorts is called, and they outlast each bridge
  // built from them.
  std::u16string portA_;
  std::u16string portB_;
};

using C = CSpectroServer;

// Declared with the parameters of the interface's member M.
template <auto M>
constexpr TypedEntry<C> Inert(const char* name, DISPID id, com::DispKind kind) {
  // M supplies only the declared parameters; the handler is InvokeInert, so a call through
  // IDispatch does not run M's body. Clients that call through the interface's own table reach M
  // directly. Both ways answer S_OK and write nothing, and they must be kept in step.
  return typed::Declared<M>(name, id, kind, &C::InvokeInert);
}

// Holds 150 entries under the numbers 1 to 143, because seven properties (BaudRate, Port,
// ByteSize, StopBits, Parity, Mode and CalibrationRequestState) have a get and a put entry sharing
// one number. Properties are published without the get_ or put_ of the C++ name. Clients may have
// the numbers compiled in, so they must not shift. Giving an inert member a real effect takes two
// changes, its body and its entry here; with Inert left in place, IDispatch callers would still
// bypass the body.
std::span<const TypedEntry<C>> C::TypeTable() {
  static constexpr TypedEntry<C> kTable[] = {
      typed::Method<&C::Load>("Load", 1),
      typed::Method<&C::Unload>("Unload", 2),
      typed::Method<&C::SetSerialPortMode>("SetSerialPortMode", 3),
      typed::Method<&C::Connect>("Connect", 4),
      typed::Method<&C::Disconnect>("Disconnect", 5),
      typed::Method<&C::SetVirtualToVirtualPorts>("SetVirtualToVirtualPorts", 6),
      Inert<&C::SetVirtualToPhysicalPorts>("SetVirtualToPhysicalPorts", 7, com::DispKind::Method),
      Inert<&C::InitializeDriver>("InitializeDriver", 8, com::DispKind::Method),
      Inert<&C::SetEmulationMode>("SetEmulationMode", 9, com::DispKind::Method),
      Inert<&C::ControlPanel>("ControlPanel", 10, com::DispKind::Method),
      Inert<&C::SetWavelengthInterval>("SetWavelengthInterval", 11, com::DispKind::Method),
      Inert<&C::Measure>("Measure", 12, com::DispKind::Method),
      Inert<&C::Calibrate>("Calibrate", 13, com::DispKind::Method),
      Inert<&C::CalibrateWhite>("CalibrateWhite", 14, com::DispKind::Method),
      Inert<&C::CalibrateBlack>("CalibrateBlack", 15, com::DispKind::Method),
      Inert<&C::GetAngleCount>("GetAngleCount", 16, com::DispKind::Method),
      Inert<&C::GetStartingWavelength>("GetStartingWavelength", 17, com::DispKind::Method),
      Inert<&C::GetEndingWavelength>("GetEndingWavelength", 18, com::DispKind::Method),
      Inert<&C::GetWavelengthInterval>("GetWavelengthInterval", 19, com::DispKind::Method),
      Inert<&C::GetWavelengthCount>("GetWavelengthCount", 20, com::DispKind::Method),
      Inert<&C::IsCalibrated>("IsCalibrated", 21, com::DispKind::Method),
      Inert<&C::IsEmulationMode>("IsEmulationMode", 22, com::DispKind::Method),
      Inert<&C::IsSCE>("IsSCE", 23, com::DispKind::Method),
      Inert<&C::IsSCI>("IsSCI", 24, com::DispKind::Method),
      Inert<&C::IsValidInstrument>("IsValidInstrument", 25, com::DispKind::Method),
      Inert<&C::SetLensExtraLarge>("SetLensExtraLarge", 26, com::DispKind::Method),
      Inert<&C::SetLensLarge>("SetLensLarge", 27, com::DispKind::Method),
      Inert<&C::SetLensMedium>("SetLensMedium", 28, com::DispKind::Method),
      Inert<&C::SetLensSmall>("SetLensSmall", 29, com::DispKind::Method),
      Inert<&C::SetLensVerySmall>("SetLensVerySmall", 30, com::DispKind::Method),
      Inert<&C::SetLens>("SetLens", 31, com::DispKind::Method),
      Inert<&C::SetSCE>("SetSCE", 32, com::DispKind::Method),
      Inert<&C::SetSCI>("SetSCI", 33, com::DispKind::Method),
      Inert<&C::SetApertureExtraLarge>("SetApertureExtraLarge", 34, com::DispKind::Method),
      Inert<&C::SetApertureLarge>("SetApertureLarge", 35, com::DispKind::Method),
      Inert<&C::SetApertureMedium>("SetApertureMedium", 36, com::DispKind::Method),
      Inert<&C::SetApertureSmall>("SetApertureSmall", 37, com::DispKind::Method),
      Inert<&C::SetApertureVerySmall>("SetApertureVerySmall", 38, com::DispKind::Method),
      Inert<&C::SetUVIncluded>("SetUVIncluded", 39, com::DispKind::Method),
      Inert<&C::SetAperture>("SetAperture", 40, com::DispKind::Method),
      Inert<&C::SetUVExcluded>("SetUVExcluded", 41, com::DispKind::Method),
      Inert<&C::SetUVPartial>("SetUVPartial", 42, com::DispKind::Method),
      Inert<&C::SetSC>("SetSC", 43, com::DispKind::Method),
      Inert<&C::IsLensExtraLarge>("IsLensExtraLarge", 44, com::DispKind::Method),
      Inert<&C::IsLensLarge>("IsLensLarge", 45, com::DispKind::Method),
      Inert<&C::IsLensMedium>("IsLensMedium", 46, com::DispKind::Method),
      Inert<&C::IsLensSmall>("IsLensSmall", 47, com::DispKind::Method),
      Inert<&C::IsLensVerySmall>("IsLensVerySmall", 48, com::DispKind::Method),
      Inert<&C::IsApertureExtraLarge>("IsApertureExtraLarge", 49, com::DispKind::Method),
      Inert<&C::IsApertureLarge>("IsApertureLarge", 50, com::DispKind::Method),
      Inert<&C::IsApertureMedium>("IsApertureMedium", 51, com::DispKind::Method),
      Inert<&C::IsApertureSmall>("IsApertureSmall", 52, com::DispKind::Method),
      Inert<&C::IsApertureVerySmall>("IsApertureVerySmall", 53, com::DispKind::Method),
      Inert<&C::IsGeometrySphere>("IsGeometrySphere", 54, com::DispKind::Method),
      Inert<&C::IsGeometry_0_45>("IsGeometry_0_45", 55, com::DispKind::Method),
      Inert<&C::IsGeometryGonio>("IsGeometryGonio", 56, com::DispKind::Method),
      Inert<&C::IsSCSupported>("IsSCSupported", 57, com::DispKind::Method),
      Inert<&C::IsSCESupported>("IsSCESupported", 58, com::DispKind::Method),
      Inert<&C::IsSCISupported>("IsSCISupported", 59, com::DispKind::Method),
      Inert<&C::IsUVIncluded>("IsUVIncluded", 60, com::DispKind::Method),
      Inert<&C::IsUVExcluded>("IsUVExcluded", 61, com::DispKind::Method),
      Inert<&C::IsUVPartial>("IsUVPartial", 62, com::DispKind::Method),
      Inert<&C::GetErrorMessage>("GetErrorMessage", 63, com::DispKind::Method),
      Inert<&C::get_BaudRate>("BaudRate", 64, com::DispKind::PropGet),
      Inert<&C::put_BaudRate>("BaudRate", 64, com::DispKind::PropPut),
      Inert<&C::get_Port>("Port", 65, com::DispKind::PropGet),
      Inert<&C::put_Port>("Port", 65, com::DispKind::PropPut),
      Inert<&C::get_ByteSize>("ByteSize", 66, com::DispKind::PropGet),
      Inert<&C::put_ByteSize>("ByteSize", 66, com::DispKind::PropPut),
      Inert<&C::get_StopBits>("StopBits", 67, com::DispKind::PropGet),
      Inert<&C::put_StopBits>("StopBits", 67, com::DispKind::PropPut),
      Inert<&C::get_Parity>("Parity", 68, com::DispKind::PropGet),
      Inert<&C::put_Parity>("Parity", 68, com::DispKind::PropPut),
      Inert<&C::get_InstrumentName>("InstrumentName", 69, com::DispKind::PropGet),
      Inert<&C::get_EmulationName>("EmulationName", 70, com::DispKind::PropGet),
      Inert<&C::get_FirmwareVersion>("FirmwareVersion", 71, com::DispKind::PropGet),
      Inert<&C::get_DriverVersion>("DriverVersion", 72, com::DispKind::PropGet),
      Inert<&C::get_PROMNumber>("PROMNumber", 73, com::DispKind::PropGet),
      Inert<&C::IsTranslucencyCorrectionRequired>("IsTranslucencyCorrectionRequired", 74, com::DispKind::Method),
      Inert<&C::IsLightLevelTestSupported>("IsLightLevelTestSupported", 75, com::DispKind::Method),
      Inert<&C::get_SerialNumber>("SerialNumber", 76, com::DispKind::PropGet),
      Inert<&C::DisableCalvento>("DisableCalvento", 77, com::DispKind::Method),
      Inert<&C::EnableCalvento>("EnableCalvento", 78, com::DispKind::Method),
      Inert<&C::IsModeReflectance>("IsModeReflectance", 79, com::DispKind::Method),
      Inert<&C::IsModeTransmission>("IsModeTransmission", 80, com::DispKind::Method),
      Inert<&C::IsModeCorrelatedHaze>("IsModeCorrelatedHaze", 81, com::DispKind::Method),
      Inert<&C::SetModeReflectance>("SetModeReflectance", 82, com::DispKind::Method),
      Inert<&C::SetModeTransmission>("SetModeTransmission", 83, com::DispKind::Method),
      Inert<&C::SetModeCorrelatedHaze>("SetModeCorrelatedHaze", 84, com::DispKind::Method),
      Inert<&C::IsReflectanceSupported>("IsReflectanceSupported", 85, com::DispKind::Method),
      Inert<&C::IsTransmissionSupported>("IsTransmissionSupported", 86, com::DispKind::Method),
      Inert<&C::get_Mode>("Mode", 87, com::DispKind::PropGet),
      Inert<&C::put_Mode>("Mode", 87, com::DispKind::PropPut),
      Inert<&C::get_CalibrationStatus>("CalibrationStatus", 88, com::DispKind::PropGet),
      Inert<&C::get_MeasurementStatus>("MeasurementStatus", 89, com::DispKind::PropGet),
      Inert<&C::get_CurrentStatus>("CurrentStatus", 90, com::DispKind::PropGet),
      Inert<&C::get_TriggerMode>("TriggerMode", 91, com::DispKind::PropGet),
      Inert<&C::get_StartingWavelength>("StartingWavelength", 92, com::DispKind::PropGet),
      Inert<&C::get_EndingWavelength>("EndingWavelength", 93, com::DispKind::PropGet),
      Inert<&C::get_WavelengthInterval>("WavelengthInterval", 94, com::DispKind::PropGet),
      Inert<&C::get_WavelengthCount>("WavelengthCount", 95, com::DispKind::PropGet),
      Inert<&C::IsCorrelatedHazeSupported>("IsCorrelatedHazeSupported", 96, com::DispKind::Method),
      Inert<&C::get_AngleCount>("AngleCount", 97, com::DispKind::PropGet),
      Inert<&C::IsAPHASupported>("IsAPHASupported", 98, com::DispKind::Method),
      Inert<&C::IsOJSupported>("IsOJSupported", 99, com::DispKind::Method),
      Inert<&C::get_StartingVisible>("StartingVisible", 100, com::DispKind::PropGet),
      Inert<&C::get_VisibleCount>("VisibleCount", 101, com::DispKind::PropGet),
      Inert<&C::get_AngleLabel>("AngleLabel", 102, com::DispKind::PropGet),
      Inert<&C::get_Geometry>("Geometry", 103, com::DispKind::PropGet),
      Inert<&C::IsOverLightOverDarkSupported>("IsOverLightOverDarkSupported", 104, com::DispKind::Method),
      Inert<&C::IsConnected>("IsConnected", 105, com::DispKind::Method),
      Inert<&C::InitTranslation>("InitTranslation", 106, com::DispKind::Method),
      Inert<&C::ExitTranslation>("ExitTranslation", 107, com::DispKind::Method),
      Inert<&C::EditTranslation>("EditTranslation", 108, com::DispKind::Method),
      Inert<&C::TranslationTarget>("TranslationTarget", 109, com::DispKind::Method),
      Inert<&C::get_DownloadMode>("DownloadMode", 110, com::DispKind::PropGet),
      Inert<&C::get_UploadMode>("UploadMode", 111, com::DispKind::PropGet),
      Inert<&C::IsAssessmentsSupported>("IsAssessmentsSupported", 112, com::DispKind::Method),
      Inert<&C::RemoteMeasure>("RemoteMeasure", 113, com::DispKind::Method),
      Inert<&C::UploadRequiresSpecularComponentState>("UploadRequiresSpecularComponentState", 114, com::DispKind::Method),
      Inert<&C::get_CalibrationRequestState>("CalibrationRequestState", 115, com::DispKind::PropGet),
      Inert<&C::put_CalibrationRequestState>("CalibrationRequestState", 115, com::DispKind::PropPut),
      Inert<&C::IsAssymetricalTolerancesRequired>("IsAssymetricalTolerancesRequired", 116, com::DispKind::Method),
      Inert<&C::IsCalibrationFailureModeSupported>("IsCalibrationFailureModeSupported", 117, com::DispKind::Method),
      Inert<&C::ReadHead>("ReadHead", 118, com::DispKind::Method),
      Inert<&C::GetGanzGriesserParameters>("GetGanzGriesserParameters", 119, com::DispKind::Method),
      Inert<&C::get_DefaultBaudRate>("DefaultBaudRate", 120, com::DispKind::PropGet),
      Inert<&C::get_ReferenceCount>("ReferenceCount", 121, com::DispKind::PropGet),
      Inert<&C::SetLanguage>("SetLanguage", 122, com::DispKind::Method),
      Inert<&C::Measure_SCI_SCE>("Measure_SCI_SCE", 123, com::DispKind::Method),
      Inert<&C::IsSCISCESupported>("IsSCISCESupported", 124, com::DispKind::Method),
      Inert<&C::RemoteMeasure_SCI_SCE>("RemoteMeasure_SCI_SCE", 125, com::DispKind::Method),
      Inert<&C::IsProfiled>("IsProfiled", 126, com::DispKind::Method),
      Inert<&C::GetDigitalSignature>("GetDigitalSignature", 127, com::DispKind::Method),
      Inert<&C::IsGlossSupported>("IsGlossSupported", 128, com::DispKind::Method),
      Inert<&C::MeasureGloss>("MeasureGloss", 129, com::DispKind::Method),
      Inert<&C::RemoteMeasureGloss>("RemoteMeasureGloss", 130, com::DispKind::Method),
      Inert<&C::IsEmbeddedCalventoSupported>("IsEmbeddedCalventoSupported", 131, com::DispKind::Method),
      Inert<&C::EnableEmbeddedCalvento>("EnableEmbeddedCalvento", 132, com::DispKind::Method),
      Inert<&C::DisableEmbeddedCalvento>("DisableEmbeddedCalvento", 133, com::DispKind::Method),
      Inert<&C::GetEmbeddedProfile>("GetEmbeddedProfile", 134, com::DispKind::Method),
      Inert<&C::SendEmbeddedProfile>("SendEmbeddedProfile", 135, com::DispKind::Method),
      Inert<&C::IsEmbeddedProfileExpired>("IsEmbeddedProfileExpired", 136, com::DispKind::Method),
      Inert<&C::IsEmbeddedCalventoEnabled>("IsEmbeddedCalventoEnabled", 137, com::DispKind::Method),
      Inert<&C::TriggerMeasurement>("TriggerMeasurement", 138, com::DispKind::Method),
      Inert<&C::TriggerMeasurement_SCI_SCE>("TriggerMeasurement_SCI_SCE", 139, com::DispKind::Method),
      Inert<&C::SetEmbeddedProfileDaysToExpiration>("SetEmbeddedProfileDaysToExpiration", 140, com::DispKind::Method),
      Inert<&C::ResetEmbeddedCalventoExpiration>("ResetEmbeddedCalventoExpiration", 141, com::DispKind::Method),
      Inert<&C::UnsolicitedCallback>("UnsolicitedCallback", 142, com::DispKind::Method),
      Inert<&C::IsConfiguredToProfile>("IsConfiguredToProfile", 143, com::DispKind::Method),
  };
  // The table has static storage, so the span stays valid after the return and all objects share
  // one copy.
  return kTable;
}

}  // namespace

HRESULT CreateSpectroServer(const IID& iid, void** object) {
  return com::CreateInstance<CSpectroServer>(iid, object);
}

// Reads the same table that serves the calls, so the inert members are described along with the
// six that work.
std::vector<TypeMember> DescribeSpectroServer() { return DescribeMembers<CSpectroServer>(); }

}  // namespace hubrix
