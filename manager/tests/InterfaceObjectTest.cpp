// SpectroInterface: its names and DISPIDs, its dual interface's slots, and
// the translation of each method family to the wrapper.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakeDrivers.h"
#include "ServerSupport.h"
#include "hubrix/TypeInfo.h"

namespace mgrtest {
namespace {

using namespace plat;
using hubrix::ISpectroInterface;

// Every name of the interface with its DISPID (a property's get and put share one).
const std::pair<const char*, DISPID> kDispIds[] = {
    {"Load", 1}, {"GetDriverInstance", 3}, {"InitializeDriver", 4}, {"SetEmulationMode", 5},
    {"ControlPanel", 6}, {"SetWavelengthInterval", 7}, {"Measure", 8}, {"Calibrate", 9},
    {"CalibrateWhite", 10}, {"CalibrateBlack", 11}, {"GetAngleCount", 17}, {"Unload", 18},
    {"GetStartingWavelength", 19}, {"GetEndingWavelength", 20}, {"GetWavelengthInterval", 21},
    {"GetWavelengthCount", 22}, {"IsCalibrated", 23}, {"IsEmulationMode", 24}, {"IsSCE", 25},
    {"IsSCI", 26}, {"IsValidInstrument", 27}, {"SetLensExtraLarge", 28}, {"SetLensLarge", 29},
    {"SetLensMedium", 30}, {"SetLensSmall", 31}, {"SetLensVerySmall", 32}, {"SetLens", 33},
    {"SetSCE", 34}, {"SetSCI", 35}, {"SetApertureExtraLarge", 36}, {"SetApertureLarge", 37},
    {"SetApertureMedium", 38}, {"SetApertureSmall", 39}, {"SetApertureVerySmall", 40},
    {"SetUVIncluded", 41}, {"SetAperture", 42}, {"SetUVExcluded", 43}, {"SetUVPartial", 44},
    {"SetSC", 45}, {"IsLensExtraLarge", 46}, {"IsLensLarge", 47}, {"IsLensMedium", 48},
    {"IsLensSmall", 49}, {"IsLensVerySmall", 50}, {"IsApertureExtraLarge", 51},
    {"IsApertureLarge", 52}, {"IsApertureMedium", 53}, {"IsApertureSmall", 54},
    {"IsApertureVerySmall", 55}, {"IsGeometrySphere", 56}, {"IsGeometry_0_45", 57},
    {"IsGeometryGonio", 58}, {"IsSCSupported", 59}, {"IsSCESupported", 60},
    {"IsSCISupported", 61}, {"IsUVIncluded", 62}, {"IsUVExcluded", 63}, {"IsUVPartial", 64},
    {"GetErrorMessage", 65}, {"BaudRate", 66}, {"Port", 67}, {"ByteSize", 68}, {"StopBits", 69},
    {"Parity", 70}, {"InstrumentName", 71}, {"EmulationName", 72}, {"FirmwareVersion", 74},
    {"DriverVersion", 75}, {"PROMNumber", 76}, {"IsTranslucencyCorrectionRequired", 77},
    {"IsLightLevelTestSupported", 78}, {"SerialNumber", 79}, {"DisableCalvento", 80},
    {"EnableCalvento", 81}, {"IsModeReflectance", 82}, {"IsModeTransmission", 83},
    {"IsModeCorrelatedHaze", 84}, {"SetModeReflectance", 85}, {"SetModeTransmission", 86},
    {"SetModeCorrelatedHaze", 87}, {"IsReflectanceSupported", 88},
    {"IsTransmissionSupported", 89}, {"Mode", 90}, {"CalibrationStatus", 91},
    {"MeasurementStatus", 92}, {"CurrentStatus", 93}, {"TriggerMode", 94},
    {"StartingWavelength", 95}, {"EndingWavelength", 96}, {"WavelengthInterval", 97},
    {"WavelengthCount", 98}, {"IsCorrelatedHazeSupported", 99}, {"AngleCount", 100},
    {"IsAPHASupported", 101}, {"IsOJSupported", 102}, {"StartingVisible", 103},
    {"VisibleCount", 104}, {"AngleLabel", 105}, {"Geometry", 106},
    {"IsOverLightOverDarkSupported", 107}, {"IsConnected", 108}, {"InitTranslation", 109},
    {"ExitTranslation", 110}, {"EditTranslation", 111}, {"TranslationTarget", 112},
    {"DownloadMode", 113}, {"UploadMode", 114}, {"IsAssessmentsSupported", 115},
    {"RemoteMeasure", 116}, {"UploadRequiresSpecularComponentState", 117},
    {"CalibrationRequestState", 118}, {"IsAssymetricalTolerancesRequired", 119},
    {"IsCalibrationFailureModeSupported", 120}, {"ReadHead", 121},
    {"GetGanzGriesserParameters", 122}, {"DefaultBaudRate", 123}, {"ReferenceCount", 124},
    {"SetLanguage", 125}, {"Measure_SCI_SCE", 126}, {"IsSCISCESupported", 127},
    {"RemoteMeasure_SCI_SCE", 128}, {"IsProfiled", 129}, {"GetDigitalSignature", 130},
    {"IsGlossSupported", 131}, {"MeasureGloss", 132}, {"RemoteMeasureGloss", 133},
    {"IsEmbeddedCalventoSupported", 134}, {"EnableEmbeddedCalvento", 135},
    {"DisableEmbeddedCalvento", 136}, {"GetEmbeddedProfile", 137}, {"SendEmbeddedProfile", 138},
    {"IsEmbeddedProfileExpired", 139}, {"IsEmbeddedCalventoEnabled", 140},
    {"TriggerMeasurement", 141}, {"TriggerMeasurement_SCI_SCE", 142},
    {"SetEmbeddedProfileDaysToExpiration", 143}, {"ResetEmbeddedCalventoExpiration", 144},
    {"UnsolicitedCallback", 145}, {"IsConfiguredToProfile", 146},
};

// Gives each test a new object created by its ProgID and two ways into it: spectro_ calls the
// interface's slots directly, auto_ goes through IDispatch by name. Both end in the driver that
// the process's wrappers share, so a test can build a CInstrumentWrapper anywhere to inspect or
// prepare the state the object sees. What the driver was asked to do comes back through Events. No
// driver is loaded at the start; tests that need one call LoadFake.
class SpectroInterfaceTest : public RegisteredServer {
 protected:
  // The base class goes first, since creating by ProgID depends on the registration. Events
  // outlives the single test and still holds the last unloading, so it is emptied before the new
  // test records anything.
  void SetUp() override {
    RegisteredServer::SetUp();
    Events::Get().Take();
    spectro_ = Create<ISpectroInterface>("Hubrix.SpectroInterface");
    ASSERT_TRUE(spectro_);
    auto_ = AutoObject(spectro_.Get());
  }
  // Both references to the object are dropped before the driver goes. UnloadAll then counts the
  // driver down to zero, so the next test starts with freshly initialised driver globals such as
  // the lens size and the calibration flag.
  void TearDown() override {
    auto_.Reset();
    spectro_.Reset();
    UnloadAll();
  }
  // Loads a stand-in through the object and has it report to Events.
  void LoadFake(const char* path = kFakeA) {
    // Here and below, -5 marks an error variable nobody has written: a method that forgets its
    // out-parameter fails the check for 0. The observer has to be set after each load, because a
    // newly loaded library starts without one.
    LONG error = -5;
    ASSERT_EQ(spectro_->Load(Bstr(path).Get(), &error), S_OK);
    ASSERT_EQ(error, 0);
    CInstrumentWrapper w;
    Observe(w);
  }
  // Reads a LONG result through a pointer to the interface method. A return of -77 means the
  // method succeeded without writing an answer, which DerivedFlags relies on.
  LONG Value(HRESULT (ISpectroInterface::*method)(LONG*)) {
    LONG v = -77;
    EXPECT_EQ((spectro_.Get()->*method)(&v), S_OK);
    return v;
  }

  ComPtr<ISpectroInterface> spectro_;
  AutoObject auto_;
};

TEST_F(SpectroInterfaceTest, CreatedByProgIdItAnswersEveryNameWithItsDispId) {
  for (const auto& [name, id] : kDispIds) {
    DISPID got = 0;
    EXPECT_EQ(auto_.GetId(name, &got), S_OK) << name;
    EXPECT_EQ(got, id) << name;
  }
  // This is the name of a driver export, not of an interface member; the object must not let
  // driver names through.
  DISPID none = 0;
  EXPECT_EQ(auto_.GetId("PerformMeasurement", &none), DISP_E_UNKNOWNNAME);
}

TEST_F(SpectroInterfaceTest, ByNameCallsReachTheDriverWithTheConnectSwitchAroundInitialisation) {
  LONG error = -5;
  ASSERT_EQ(auto_.Call("Load", {Variant(kFakeA), Variant::Ref(&error)}), S_OK);
  ASSERT_EQ(error, 0);
  CInstrumentWrapper w;
  Observe(w);
  ASSERT_EQ(auto_.Call("SetEmulationMode", {Variant(LONG{1}), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(auto_.Call("InitializeDriver", {Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(auto_.Call("Calibrate", {Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);

  Variant count;
  ASSERT_EQ(auto_.Get("AngleCount", &count), S_OK);
  Variant wavelengths;
  ASSERT_EQ(auto_.Get("WavelengthCount", &wavelengths), S_OK);
  const ULONG n = static_cast<ULONG>(count.ToLong() * wavelengths.ToLong());
  ASSERT_EQ(n, 160u);
  SAFEARRAY* data = SafeArrayCreateVector(VT_R8, 0, n);
  error = -5;
  ASSERT_EQ(auto_.Call("Measure", {Variant::Ref(&data), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  const auto* values = static_cast<const double*>(data->pvData);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(values[159], 79.5);
  SafeArrayDestroy(data);

  const std::vector<std::string> expected = {"FakeA InitializeDriver spare4=1",
                                             "FakeA PerformCalibration", "FakeA PerformMeasurement"};
  EXPECT_EQ(Events::Get().Take(), expected);
  EXPECT_EQ(w.GetSpare4(), 0) << "the connect-dialog switch is set back";
}

TEST_F(SpectroInterfaceTest, TheDualInterfaceSlotsReachTheSameMethods) {
  LoadFake();
  LONG count = 0, error = -5;
  EXPECT_EQ(spectro_->GetAngleCount(&count, &error), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(spectro_->put_Mode(1), S_OK);
  EXPECT_EQ(Value(&ISpectroInterface::get_Mode), 1);
  EXPECT_EQ(Value(&ISpectroInterface::IsModeTransmission), 1);
  Bstr name;
  EXPECT_EQ(spectro_->get_InstrumentName(name.Put()), S_OK);
  EXPECT_EQ(name.Ansi(), "FakeA");
  std::intptr_t instance = 0;
  EXPECT_EQ(spectro_->GetDriverInstance(&instance, nullptr), S_OK);
  EXPECT_EQ(instance, reinterpret_cast<std::intptr_t>(CInstrumentWrapper().GetDriverInstance()));
  EXPECT_EQ(spectro_->Unload(&error), S_OK);
  EXPECT_EQ(error, 0);
  // The notice comes from a static object's destructor inside the library, so it proves that the
  // library itself was unloaded and not merely that a count went down.
  EXPECT_TRUE(Events::Get().Saw("FakeA unloaded"));
}

// A client that knows the object only from its type information: the
// interface's base is IDispatch, and TranslationTarget called by the DISPID
// read there hands its two places to the driver, which fills them.
TEST_F(SpectroInterfaceTest, AClientOfTheTypeInformationReachesTranslationTargetWithItsArguments) {
  LoadFake();
  ComPtr<IDispatch> object;
  ASSERT_EQ(spectro_->QueryInterface(IDispatch::kIid, object.PutVoid()), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // One implemented type means index 0 is the sole base and index 1 must be refused further down.
  // Each TYPEATTR goes back to the ITypeInfo that supplied it, which is why attr is released
  // before it is reused for the base.
  EXPECT_EQ(attr->cImplTypes, 1);
  info->ReleaseTypeAttr(attr);
  HREFTYPE ref = 0;
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* base = nullptr;
  ASSERT_EQ(info->GetRefTypeInfo(ref, &base), S_OK);
  ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IDispatch::kIid);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  base->ReleaseTypeAttr(attr);
  BSTR name = nullptr;
  ASSERT_EQ(base->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(BstrToAnsi(name), "IDispatch");
  SysFreeString(name);
  base->Release();
  HREFTYPE none = 0;
  EXPECT_EQ(info->GetRefTypeOfImplType(1, &none), TYPE_E_ELEMENTNOTFOUND);

  std::u16string member = u"TranslationTarget";
  LPOLESTR asked = member.data();
  MEMBERID id = 0;
  ASSERT_EQ(info->GetIDsOfNames(&asked, 1, &id), S_OK);
  info->Release();
  std::intptr_t instance = 0;
  std::intptr_t table[4] = {};
  // Addresses travel as numbers, as automation clients hand them over.
  VARIANT args[2];  // in reverse order
  // A double holds integers exactly up to 2^53, enough for the addresses of these locals. With the
  // arguments reversed, args[1] is the first parameter, the module handle's place, and args[0] the
  // second, the table.
  args[1].vt = args[0].vt = VT_R8;
  args[1].dblVal = static_cast<double>(reinterpret_cast<std::intptr_t>(&instance));
  args[0].dblVal = static_cast<double>(reinterpret_cast<std::intptr_t>(table));
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(instance, 0x5150);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i], 0x100 + i);
  // The driver never writes behind a reference: it would write more than
  // the variable behind it holds.
  LONG small = 0;
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &small;
  object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  EXPECT_EQ(small, 0);
}

TEST_F(SpectroInterfaceTest, MeasureWithANullArrayGivesErrorOneWithoutCallingTheDriver) {
  LoadFake();
  LONG error = -5;
  EXPECT_EQ(spectro_->Measure(nullptr, &error), S_OK);
  EXPECT_EQ(error, 1);
  // By name, the null sits one level deeper: the reference is valid, but the array pointer behind
  // it is null. That has to end in the same error 1 as a null passed directly.
  SAFEARRAY* none = nullptr;
  error = -5;
  EXPECT_EQ(auto_.Call("Measure", {Variant::Ref(&none), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 1);
  Bstr status;
  error = -5;
  EXPECT_EQ(spectro_->Measure_SCI_SCE(nullptr, status.Put(), &error), S_OK);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(Events::Get().Take().empty());
}

TEST_F(SpectroInterfaceTest, AShortArrayThroughIDispatchReceivesOnlyWhatItHolds) {
  LoadFake();
  LONG error = -5;
  EXPECT_EQ(spectro_->Calibrate(&error), S_OK);
  SAFEARRAY* data = SafeArrayCreateVector(VT_R8, 0, 10);
  ASSERT_EQ(auto_.Call("Measure", {Variant::Ref(&data), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(static_cast<const double*>(data->pvData)[9], 4.5);
  SafeArrayDestroy(data);

  SAFEARRAY* both = SafeArrayCreateVector(VT_R8, 0, 80);
  Bstr status;
  ASSERT_EQ(auto_.Call("Measure_SCI_SCE",
                       {Variant::Ref(&both), Variant::Ref(status.Put()), Variant::Ref(&error)}),
            S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(status.Ansi(), "SCI SCE");
  EXPECT_EQ(static_cast<const double*>(both->pvData)[79], 79.0);
  SafeArrayDestroy(both);
}

// Arrays that say of themselves what they are: only a vector of 8-byte
// elements is taken, its count limits what is copied back, and nothing
// else reaches the driver.
TEST_F(SpectroInterfaceTest, ArraysAreCheckedAgainstThemselvesBeforeUse) {
  constexpr std::size_t kSpectrumRoom = 4096;  // the most any driver writes
  LoadFake();
  LONG error = -5;
  ASSERT_EQ(spectro_->Calibrate(&error), S_OK);
  Events::Get().Take();
  // Being taken and being written are separate: the empty array is accepted and the driver runs,
  // yet nothing is copied. The two huge counts differ in their upper bound. 0x7FFFFFFF elements
  // from 0 end at 0x7FFFFFFE, which fits a LONG, so the array is taken and the copy stops at 4096;
  // 0xFFFFFFFF elements end beyond a LONG and are refused.
  struct Case {
    const char* what;
    USHORT dims;
    ULONG elementSize;
    ULONG count;
    LONG lower;
    bool taken;
    std::size_t written;  // doubles copied back to the caller
  } cases[] = {
      {"doubles", 1, 8, 10, 0, true, 10},
      {"doubles from index 1", 1, 8, 10, 1, true, 10},
      {"empty", 1, 8, 0, 0, true, 0},
      {"floats", 1, 4, 10, 0, false, 0},
      {"two dimensions", 2, 8, 10, 0, false, 0},
      {"count beyond any spectrum", 1, 8, 0x7FFFFFFFu, 0, true, kSpectrumRoom},
      {"upper bound out of range", 1, 8, 0xFFFFFFFFu, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The array's memory: what it holds plus canaries behind.
    const std::size_t held = std::min<std::size_t>(c.count, kSpectrumRoom);
    std::vector<double> memory(held + 4, -7.0);
    SAFEARRAY array{};
    array.cDims = c.dims;
    array.cbElements = c.elementSize;
    array.pvData = memory.data();
    array.rgsabound[0] = {c.count, c.lower};
    SAFEARRAY* ref = &array;
    error = -5;
    const HRESULT hr = auto_.Call("Measure", {Variant::Ref(&ref), Variant::Ref(&error)});
    EXPECT_EQ(SUCCEEDED(hr), c.taken) << std::hex << hr;
    // Take also empties the list, so each case judges just its own driver calls.
    EXPECT_EQ(Events::Get().Take().empty(), !c.taken);
    EXPECT_EQ(array.cLocks, 0u) << "the array is let go";
    // The stand-in writes 160 values; the rest keeps what the caller had.
    for (std::size_t i = 0; i < memory.size(); ++i)
      EXPECT_EQ(memory[i], i < std::min<std::size_t>(c.written, 160) ? 0.5 * static_cast<double>(i) : -7.0)
          << i;
  }
  // A single double taken from an array needs an 8-byte element.
  float small[1] = {3.0f};
  SAFEARRAY floats{};
  floats.cDims = 1;
  floats.cbElements = 4;
  floats.pvData = small;
  floats.rgsabound[0] = {1, 0};
  SAFEARRAY* ref = &floats;
  double d = 0;
  EXPECT_EQ(auto_.Call("GetGanzGriesserParameters",
                       {Variant::Ref(&ref), Variant::Ref(&d), Variant::Ref(&d), Variant::Ref(&d),
                        Variant::Ref(&d), Variant::Ref(&d), Variant::Ref(&d), Variant::Ref(&d),
                        Variant::Ref(&d)}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(small[0], 3.0f);
}

TEST_F(SpectroInterfaceTest, AnExceptionInTheDriverNeverLeavesTheObject) {
  LoadFake();
  LONG error = -5;
  EXPECT_EQ(spectro_->CalibrateBlack(&error), S_OK);
  EXPECT_EQ(error, -1);
  error = -5;
  EXPECT_EQ(auto_.Call("CalibrateBlack", {Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, -1);
  Bstr text;
  error = -5;
  EXPECT_EQ(auto_.Call("GetEmbeddedProfile", {Variant::Ref(text.Put()), Variant::Ref(&error)}), S_OK);
  EXPECT_EQ(error, 0);
}

// The same method name means different sizes on the two levels: the object's SetLensLarge sends 0,
// the wrapper's sends 1. In the object's numbering large is 0 and medium is 1. Mapping the
// object's methods onto the wrapper's methods of the same name would therefore select another
// lens.
TEST_F(SpectroInterfaceTest, LensByNameUsesItsOwnNumbering) {
  LoadFake();
  EXPECT_EQ(Value(&ISpectroInterface::IsLensLarge), 0);
  EXPECT_EQ(Value(&ISpectroInterface::IsLensMedium), 1) << "the stand-in's lens is size 1";
  EXPECT_EQ(spectro_->SetLensLarge(), S_OK);
  CInstrumentWrapper().SetLensLarge();
  const std::vector<std::string> expected = {"FakeA IsLens 0", "FakeA IsLens 1",
                                             "FakeA SetLensSize 0", "FakeA SetLensSize 1"};
  EXPECT_EQ(Events::Get().Take(), expected);
}

TEST_F(SpectroInterfaceTest, DerivedFlags) {
  LoadFake();
  // At position 2 the driver's own IsUVIncluded answers 0, so this 1 is derived by the object,
  // which counts partial as included.
  EXPECT_EQ(Value(&ISpectroInterface::IsUVIncluded), 1) << "the filter is in the partial position";
  EXPECT_EQ(Value(&ISpectroInterface::IsUVPartial), 1);
  EXPECT_EQ(Value(&ISpectroInterface::IsUVExcluded), 0);
  EXPECT_EQ(Value(&ISpectroInterface::IsGeometryGonio), 1);
  EXPECT_EQ(Value(&ISpectroInterface::IsGeometrySphere), 0);
  EXPECT_EQ(Value(&ISpectroInterface::IsSCSupported), 1);

  // IsSCI and IsSCE from the specular component; other values leave the answer as it was.
  struct Case {
    LONG specular, sci, sce;
  };
  for (const Case c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{5, -77, -77}}) {
    CInstrumentWrapper().SetSpecularComponent(c.specular);
    EXPECT_EQ(Value(&ISpectroInterface::IsSCI), c.sci) << c.specular;
    EXPECT_EQ(Value(&ISpectroInterface::IsSCE), c.sce) << c.specular;
  }
}

TEST_F(SpectroInterfaceTest, TextPropertiesAreSetOnlyOnSuccess) {
  // No driver: GetPort is missing and the BSTR stays as it was.
  InOutText kept("COM9");
  EXPECT_EQ(spectro_->get_Port(kept.Ptr()), S_OK);
  EXPECT_EQ(kept.Ansi(), "COM9");

  LoadFake();
  Variant text;
  ASSERT_EQ(auto_.Get("Port", &text), S_OK);
  EXPECT_EQ(text.ToAnsi(), "COM1");
  InOutText message("stale");
  EXPECT_EQ(spectro_->GetErrorMessage(0, message.Ptr()), S_OK);
  EXPECT_EQ(message.Ansi(), "") << "always set, empty without a message routine";
  // FakeA does not export GetDigitalSignature, so "V1" is the answer given in its absence. Other
  // texts, such as the port above, keep the caller's value in that case.
  Bstr signature;
  EXPECT_EQ(spectro_->GetDigitalSignature(signature.Put()), S_OK);
  EXPECT_EQ(signature.Ansi(), "V1");
}

// A port setting is a byte, and its value becomes the code of a single character: parity 2 is the
// text U+0002, not the digit "2". The checks compare UTF-16 units, so no code page conversion can
// alter a value such as 255, which is what a missing export yields here.
TEST_F(SpectroInterfaceTest, PortBytesTravelAsOneCharacterTexts) {
  LoadFake();
  EXPECT_EQ(auto_.Put("Parity", Variant(std::u16string_view(u"\x02"))), S_OK);
  EXPECT_EQ(CInstrumentWrapper().GetParity(), 2);
  Bstr parity;
  EXPECT_EQ(spectro_->get_Parity(parity.Put()), S_OK);
  EXPECT_EQ(parity.Utf16(), std::u16string(1, u'\x02'));
  Bstr byteSize;
  EXPECT_EQ(spectro_->get_ByteSize(byteSize.Put()), S_OK);
  EXPECT_EQ(byteSize.Utf16(), std::u16string(1, char16_t{255})) << "the stand-in lacks GetByteSize";
}

TEST_F(SpectroInterfaceTest, ConnectAndPanelRunWithTheDialogSwitchOn) {
  LoadFake();
  LONG error = -5;
  EXPECT_EQ(spectro_->ControlPanel(&error), S_OK);
  EXPECT_EQ(error, 0) << "the panel's result is not reported";
  EXPECT_EQ(spectro_->InitializeDriver(&error), S_OK);
  const std::vector<std::string> expected = {"FakeA ControlPanel spare4=1",
                                             "FakeA InitializeDriver spare4=1"};
  EXPECT_EQ(Events::Get().Take(), expected);
  EXPECT_EQ(CInstrumentWrapper().GetSpare4(), 0);
}

TEST_F(SpectroInterfaceTest, ReadHeadPassesANullArgumentAndCarriesTheText) {
  LoadFake();
  LONG error = -5;
  InOutText text("S");
  ASSERT_EQ(auto_.Call("ReadHead", {Variant(LONG{2}), Variant::Missing(),
                                    Variant::Ref(text.Ptr()), Variant::Ref(&error)}),
            S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(text.Ansi(), "S");
  EXPECT_TRUE(Events::Get().Saw("FakeA ReadHead 2 null"));
  // A text longer than the buffer is cut, never overrun.
  InOutText longText(std::string(5000, 'x'));
  EXPECT_EQ(spectro_->ReadHead(2, nullptr, longText.Ptr(), &error), S_OK);
  // 2047 characters and the terminating zero fill a buffer of 2048.
  EXPECT_EQ(longText.Length(), 2047u);
}

TEST_F(SpectroInterfaceTest, ProfilingAndSerialNumber) {
  LoadFake();
  Bstr text;
  LONG error = -5, result = -5;
  // Two driver values come back separately: the flag the driver stores, 5, arrives in error, and
  // its return code, 0, in result. Swapping the two would still return S_OK, so different numbers
  // are needed to notice it.
  EXPECT_EQ(spectro_->IsConfiguredToProfile(text.Put(), &error, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(error, 5);
  EXPECT_EQ(text.Ansi(), "configured");
  EXPECT_EQ(Value(&ISpectroInterface::EnableEmbeddedCalvento), 0);
  EXPECT_EQ(Value(&ISpectroInterface::ResetEmbeddedCalventoExpiration), 1);

  InOutText serial("kept");
  EXPECT_EQ(spectro_->get_SerialNumber(1, serial.Ptr()), S_OK);
  EXPECT_EQ(serial.Ansi(), "kept") << "the stand-in has no GetSerialNumber";
  EXPECT_TRUE(Events::Get().Saw("FakeA EnterSerialNumber null"));

  error = -5;
  EXPECT_EQ(spectro_->SendEmbeddedProfile(Bstr("abc").Get(), 100000, &error), S_OK);
  EXPECT_EQ(error, 0) << "the stand-in has no SendEmbeddedProfile";
}

// The callback is a plain function pointer with no context argument, so the received text has to
// go into a global.
std::string g_unsolicited;
void OnUnsolicited(const char* text) { g_unsolicited = text; }

TEST_F(SpectroInterfaceTest, UnsolicitedCallbackCarriesAFullWidthFunction) {
  LoadFake();
  EXPECT_EQ(spectro_->UnsolicitedCallback(0), S_OK);
  EXPECT_EQ(g_unsolicited, "") << "zero is not forwarded";
  EXPECT_EQ(spectro_->UnsolicitedCallback(reinterpret_cast<std::intptr_t>(&OnUnsolicited)), S_OK);
  EXPECT_EQ(g_unsolicited, "unsolicited");
  g_unsolicited.clear();
  // Through IDispatch the function travels as a number.
  const double address = static_cast<double>(reinterpret_cast<std::intptr_t>(&OnUnsolicited));
  // The global was cleared just before, so the text can only come from this second route, where
  // the address survives the trip through a double.
  EXPECT_EQ(auto_.Call("UnsolicitedCallback", {Variant(address)}), S_OK);
  EXPECT_EQ(g_unsolicited, "unsolicited");
  // A negative number cannot be a function's address here; the call has to fail before the driver
  // gets to jump to it.
  EXPECT_TRUE(FAILED(auto_.Call("UnsolicitedCallback", {Variant(-1.0)})));
}

}  // namespace
}  // namespace mgrtest
