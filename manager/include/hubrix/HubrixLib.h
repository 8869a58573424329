// The manager's automation server (type library HUBRIXLib 1.0): its
// identifiers and the dual interfaces of its objects, for C++ clients that
// call through the interfaces' slots.  Automation clients reach the same
// methods through IDispatch by name or DISPID (the number beside each).
//
// Every method answers S_OK unless stated; results travel in the out
// parameters, which may be null when the caller does not want them.
// Pointer-sized values (module handles, callback functions, the host's
// translation object) travel as std::intptr_t in the slots.
#pragma once
#include <cstdint>

#include <plat/com.h>

namespace hubrix {

using plat::BSTR;
using plat::HRESULT;
using plat::LONG;

// Identifies the type library together with its version. Clients compile these identifiers in and
// installations register them, so a changed value cuts off every existing client.
inline constexpr plat::GUID kLibidHubrix = plat::MakeGuid("{58EBF4FA-0F7D-4AA9-B9DA-039661855DF6}");

// The CLSIDs name what a client asks COM to create; the IIDs further down name what it then calls.
// The two are not interchangeable, although the type library finds its entries by either. The
// order of these constants has no meaning.
inline constexpr plat::CLSID kClsidSpectroInterface = plat::MakeGuid("{5E407433-B5C8-496F-A87D-28E36F197D73}");
inline constexpr plat::CLSID kClsidCVSpectroIntercept = plat::MakeGuid("{3337A43D-A598-4623-974A-FDDAC3BA41F8}");
inline constexpr plat::CLSID kClsidSpectroRegistry = plat::MakeGuid("{119C6653-833E-4E01-B1DF-0C9D4575BF68}");
inline constexpr plat::CLSID kClsidSpectroDiagnostics = plat::MakeGuid("{4565D955-51B6-4180-81F3-CA165A8A3455}");
inline constexpr plat::CLSID kClsidHubrixInfo = plat::MakeGuid("{803953AC-0E04-448B-AC3F-A17E665F0083}");
inline constexpr plat::CLSID kClsidSpectroSelect = plat::MakeGuid("{6C926245-522C-4F73-A182-8A3B9848E425}");
inline constexpr plat::CLSID kClsidSpectroServer = plat::MakeGuid("{5E123C23-0471-4DAB-A3F6-365DE1C8279D}");

// The measurement intercept's interfaces.
inline constexpr plat::IID kIidICVSpectroIntercept = plat::MakeGuid("{3F75BEF8-948A-4D4B-90B9-57B3E25FBCCA}");
// Defined at namespace level like the one above it, and taken over by the interface class as its
// kIid, so the value is written once.
inline constexpr plat::IID kIidISpectroServer = plat::MakeGuid("{5B220F83-23BD-47F9-A2E3-C788AD477403}");

// Lens and aperture sizes by name use: extra large -1, large 0, medium 1,
// small 2, very small 3.
class ISpectroInterface : public plat::IDispatch {
 public:
  // Each interface has its own kIid under this same name, because TypedDispatchObject::GetTypeInfo
  // looks up the type description through Itf::kIid.
  static constexpr plat::IID kIid = plat::MakeGuid("{D1CDAE1F-64E5-44C1-88ED-F47640FCD15F}");
  // Slot 7, the first after IDispatch's seven. The order of declaration fixes the slots for C++
  // clients, so methods must not be moved, inserted or removed. The number in the margin is the
  // DISPID and is independent of the slot.
  virtual HRESULT Load(BSTR path, LONG* error) = 0;                                    // 1
  // DISPID 3 follows 1 directly while the slot moves on by one, to 8. The gap has to stay: closing
  // it would change the number of every later method. The handle is returned as a number, so it
  // has a meaning only inside the process that loaded the module.
  virtual HRESULT GetDriverInstance(std::intptr_t* instance, LONG* error) = 0;         // 3
  virtual HRESULT InitializeDriver(LONG* error) = 0;                                   // 4
  virtual HRESULT SetEmulationMode(LONG emulation, LONG* error) = 0;                   // 5
  virtual HRESULT ControlPanel(LONG* error) = 0;                                       // 6
  // Takes the interval by value; it can be read back as a method with an error (21) or as a
  // property without one (97).
  virtual HRESULT SetWavelengthInterval(LONG interval, LONG* error) = 0;               // 7
  // The pointer carries no length, and the type library shows it as a reference to one double. The
  // caller has to know how many values to make room for, since nothing in the call can check it.
  virtual HRESULT Measure(double* data, LONG* error) = 0;                              // 8
  virtual HRESULT Calibrate(LONG* error) = 0;                                          // 9
  virtual HRESULT CalibrateWhite(LONG* error) = 0;                                     // 10
  virtual HRESULT CalibrateBlack(LONG* error) = 0;                                     // 11
  // The DISPIDs jump from 11 to 17 here. From this method to GetErrorMessage slot and DISPID
  // happen to be equal, 17 to 65; that stops at the first property pair, so neither should be
  // computed from the other.
  virtual HRESULT GetAngleCount(LONG* count, LONG* error) = 0;                         // 17
  virtual HRESULT Unload(LONG* error) = 0;                                             // 18
  // This and the next three methods have property counterparts, DISPIDs 95 to 98, which return the
  // same kind of value without an error parameter. The two forms have separate slots and separate
  // numbers.
  virtual HRESULT GetStartingWavelength(LONG* value, LONG* error) = 0;                 // 19
  virtual HRESULT GetEndingWavelength(LONG* value, LONG* error) = 0;                   // 20
  virtual HRESULT GetWavelengthInterval(LONG* value, LONG* error) = 0;                 // 21
  virtual HRESULT GetWavelengthCount(LONG* value, LONG* error) = 0;                    // 22
  // The answer is a LONG of 32 bits and not a 16-bit VARIANT_BOOL. A client that declares its
  // variable as the shorter type would have the bytes beside it overwritten. The same holds for
  // the other queries of this form.
  virtual HRESULT IsCalibrated(LONG* value) = 0;                                       // 23
  virtual HRESULT IsEmulationMode(LONG* value) = 0;                                    // 24
  virtual HRESULT IsSCE(LONG* value) = 0;                                              // 25
  virtual HRESULT IsSCI(LONG* value) = 0;                                              // 26
  virtual HRESULT IsValidInstrument(LONG* value) = 0;                                  // 27
  // The setters up to SetUVPartial take no error parameter, so a C++ caller gets back just the
  // HRESULT. The lens queries with DISPIDs 46 to 50 tell which size is in effect.
  virtual HRESULT SetLensExtraLarge() = 0;                                             // 28
  virtual HRESULT SetLensLarge() = 0;                                                  // 29
  virtual HRESULT SetLensMedium() = 0;                                                 // 30
  virtual HRESULT SetLensSmall() = 0;                                                  // 31
  virtual HRESULT SetLensVerySmall() = 0;                                              // 32
  // Takes the size as one of the numbers listed above the class: 1 is medium, the size that
  // SetLensMedium names.
  virtual HRESULT SetLens(LONG size) = 0;                                              // 33
  // The specular settings stand between the lens and aperture groups; their queries are further
  // up, DISPIDs 25 and 26, and the numeric form SetSC is at 45.
  virtual HRESULT SetSCE() = 0;                                                        // 34
  virtual HRESULT SetSCI() = 0;                                                        // 35
  virtual HRESULT SetApertureExtraLarge() = 0;                                         // 36
  virtual HRESULT SetApertureLarge() = 0;                                              // 37
  virtual HRESULT SetApertureMedium() = 0;                                             // 38
  virtual HRESULT SetApertureSmall() = 0;                                              // 39
  virtual HRESULT SetApertureVerySmall() = 0;                                          // 40
  virtual HRESULT SetUVIncluded() = 0;                                                 // 41
  // Sits between the UV setters in slot and in DISPID. Regrouping the declarations for neatness
  // would make compiled clients call the wrong method.
  virtual HRESULT SetAperture(LONG size) = 0;                                          // 42
  virtual HRESULT SetUVExcluded() = 0;                                                 // 43
  virtual HRESULT SetUVPartial() = 0;                                                  // 44
  virtual HRESULT SetSC(LONG value) = 0;                                               // 45
  virtual HRESULT IsLensExtraLarge(LONG* value) = 0;                                   // 46
  virtual HRESULT IsLensLarge(LONG* value) = 0;                                        // 47
  virtual HRESULT IsLensMedium(LONG* value) = 0;                                       // 48
  virtual HRESULT IsLensSmall(LONG* value) = 0;                                        // 49
  virtual HRESULT IsLensVerySmall(LONG* value) = 0;                                    // 50
  virtual HRESULT IsApertureExtraLarge(LONG* value) = 0;                               // 51
  virtual HRESULT IsApertureLarge(LONG* value) = 0;                                    // 52
  virtual HRESULT IsApertureMedium(LONG* value) = 0;                                   // 53
  virtual HRESULT IsApertureSmall(LONG* value) = 0;                                    // 54
  virtual HRESULT IsApertureVerySmall(LONG* value) = 0;                                // 55
  virtual HRESULT IsGeometrySphere(LONG* value) = 0;                                   // 56
  virtual HRESULT IsGeometry_0_45(LONG* value) = 0;                                    // 57
  virtual HRESULT IsGeometryGonio(LONG* value) = 0;                                    // 58
  virtual HRESULT IsSCSupported(LONG* value) = 0;                                      // 59
  virtual HRESULT IsSCESupported(LONG* value) = 0;                                     // 60
  virtual HRESULT IsSCISupported(LONG* value) = 0;                                     // 61
  virtual HRESULT IsUVIncluded(LONG* value) = 0;                                       // 62
  virtual HRESULT IsUVExcluded(LONG* value) = 0;                                       // 63
  virtual HRESULT IsUVPartial(LONG* value) = 0;                                        // 64
  // The code goes in by value and the text comes back as a BSTR, which under COM rules belongs to
  // the caller and must be freed with SysFreeString.
  virtual HRESULT GetErrorMessage(LONG code, BSTR* text) = 0;                          // 65
  // First of the property pairs. Get and put share DISPID 66 and are told apart by the invoke
  // flag, but they take two slots, 66 and 67. After each such pair the slots run one further ahead
  // of the DISPIDs.
  virtual HRESULT get_BaudRate(LONG* value) = 0;                                       // 66
  virtual HRESULT put_BaudRate(LONG value) = 0;                                        // 66
  // The getter's text is the caller's to free, while the text given to the setter stays the
  // caller's own and is merely lent for the call. That applies to each text property here.
  virtual HRESULT get_Port(BSTR* text) = 0;                                            // 67
  virtual HRESULT put_Port(BSTR text) = 0;                                             // 67
  virtual HRESULT get_ByteSize(BSTR* text) = 0;                                        // 68
  virtual HRESULT put_ByteSize(BSTR text) = 0;                                         // 68
  // Text where the baud rate is a number: a setting such as 1.5, which the setup dialog offers,
  // fits in a BSTR but not in a LONG.
  virtual HRESULT get_StopBits(BSTR* text) = 0;                                        // 69
  virtual HRESULT put_StopBits(BSTR text) = 0;                                         // 69
  // Last of the five serial settings. The getter is slot 74 with DISPID 70, the setter slot 75
  // with the same DISPID.
  virtual HRESULT get_Parity(BSTR* text) = 0;                                          // 70
  virtual HRESULT put_Parity(BSTR text) = 0;                                           // 70
  virtual HRESULT get_InstrumentName(BSTR* text) = 0;                                  // 71
  virtual HRESULT get_EmulationName(BSTR* text) = 0;                                   // 72
  // DISPID 73 is not used, so the lead of the slots shrinks from 5 to 4 here: slot 78, DISPID 74.
  virtual HRESULT get_FirmwareVersion(BSTR* text) = 0;                                 // 74
  virtual HRESULT get_DriverVersion(BSTR* text) = 0;                                   // 75
  virtual HRESULT get_PROMNumber(BSTR* text) = 0;                                      // 76
  virtual HRESULT IsTranslucencyCorrectionRequired(LONG* value) = 0;                   // 77
  virtual HRESULT IsLightLevelTestSupported(LONG* value) = 0;                          // 78
  // A property get with an argument. The argument comes first in the slot and the result last; an
  // automation client supplies show along with the property name.
  virtual HRESULT get_SerialNumber(LONG show, BSTR* text) = 0;                         // 79
  // The output is called value and not error as in the intercept interface's method of the same
  // name. Disable comes before enable here, so the two cannot be swapped on the assumption of the
  // usual order.
  virtual HRESULT DisableCalvento(LONG* value) = 0;                                    // 80
  virtual HRESULT EnableCalvento(LONG* value) = 0;                                     // 81
  // The three mode queries, the three setters below and the Mode property are separate members
  // with their own DISPIDs; the property at 90 carries the mode as a number.
  virtual HRESULT IsModeReflectance(LONG* value) = 0;                                  // 82
  virtual HRESULT IsModeTransmission(LONG* value) = 0;                                 // 83
  virtual HRESULT IsModeCorrelatedHaze(LONG* value) = 0;                               // 84
  virtual HRESULT SetModeReflectance() = 0;                                            // 85
  virtual HRESULT SetModeTransmission() = 0;                                           // 86
  virtual HRESULT SetModeCorrelatedHaze() = 0;                                         // 87
  virtual HRESULT IsReflectanceSupported(LONG* value) = 0;                             // 88
  virtual HRESULT IsTransmissionSupported(LONG* value) = 0;                            // 89
  // The second place where one DISPID covers two slots: 90 is slot 94 for the getter and slot 95
  // for the setter.
  virtual HRESULT get_Mode(LONG* value) = 0;                                           // 90
  virtual HRESULT put_Mode(LONG value) = 0;                                            // 90
  virtual HRESULT get_CalibrationStatus(BSTR* text) = 0;                               // 91
  virtual HRESULT get_MeasurementStatus(BSTR* text) = 0;                               // 92
  virtual HRESULT get_CurrentStatus(BSTR* text) = 0;                                   // 93
  virtual HRESULT get_TriggerMode(LONG* value) = 0;                                    // 94
  // The property form of DISPID 19. It has no error output, so a caller who needs to tell a
  // failure from a value has to use the method form.
  virtual HRESULT get_StartingWavelength(LONG* value) = 0;                             // 95
  virtual HRESULT get_EndingWavelength(LONG* value) = 0;                               // 96
  virtual HRESULT get_WavelengthInterval(LONG* value) = 0;                             // 97
  virtual HRESULT get_WavelengthCount(LONG* value) = 0;                                // 98
  virtual HRESULT IsCorrelatedHazeSupported(LONG* value) = 0;                          // 99
  // Differs from GetAngleCount (17) just in lacking the error output; existing clients may use
  // either, so both have to stay.
  virtual HRESULT get_AngleCount(LONG* value) = 0;                                     // 100
  virtual HRESULT IsAPHASupported(LONG* value) = 0;                                    // 101
  virtual HRESULT IsOJSupported(LONG* value) = 0;                                      // 102
  virtual HRESULT get_StartingVisible(LONG* value) = 0;                                // 103
  virtual HRESULT get_VisibleCount(LONG* value) = 0;                                   // 104
  // Indexed like a property array, with the index as an ordinary first argument. A new BSTR comes
  // back for each call and has to be freed each time.
  virtual HRESULT get_AngleLabel(LONG index, BSTR* text) = 0;                          // 105
  virtual HRESULT get_Geometry(LONG* value) = 0;                                       // 106
  virtual HRESULT IsOverLightOverDarkSupported(LONG* value) = 0;                       // 107
  virtual HRESULT IsConnected(LONG* value) = 0;                                        // 108
  // The address of an object travels as a plain number. COM marshalling would copy the number and
  // not the object, so the call makes sense only within one process. The type library's rule for
  // std::intptr_t describes it as VT_I4.
  virtual HRESULT InitTranslation(std::intptr_t manager) = 0;                          // 109
  virtual HRESULT ExitTranslation(std::intptr_t manager) = 0;                          // 110
  virtual HRESULT EditTranslation(std::intptr_t manager) = 0;                          // 111
  // `table` holds four entries.
  virtual HRESULT TranslationTarget(std::intptr_t* instance, std::intptr_t* table) = 0;  // 112
  virtual HRESULT get_DownloadMode(LONG* value) = 0;                                   // 113
  virtual HRESULT get_UploadMode(LONG* value) = 0;                                     // 114
  virtual HRESULT IsAssessmentsSupported(LONG* value) = 0;                             // 115
  // Has the same signature as Measure (8), so a mix-up of the two compiles without complaint; the
  // slot and the DISPID are the only difference a client sees.
  virtual HRESULT RemoteMeasure(double* data, LONG* error) = 0;                        // 116
  virtual HRESULT UploadRequiresSpecularComponentState(LONG* value) = 0;               // 117
  // The last property pair: DISPID 118, slots 123 and 124. From here to the end of the interface
  // the slot is the DISPID plus 6.
  virtual HRESULT get_CalibrationRequestState(LONG* value) = 0;                        // 118
  virtual HRESULT put_CalibrationRequestState(LONG value) = 0;                         // 118
  virtual HRESULT IsAssymetricalTolerancesRequired(LONG* value) = 0;                   // 119
  virtual HRESULT IsCalibrationFailureModeSupported(LONG* value) = 0;                  // 120
  // `text` in and out: at most 2047 characters travel.
  virtual HRESULT ReadHead(LONG operation, double* data, BSTR* text, LONG* error) = 0;  // 121
  // Nine results of one type, so the compiler cannot notice two that are exchanged; the order of
  // the arguments is the whole contract. Each pointer receives a single double.
  virtual HRESULT GetGanzGriesserParameters(double* phi, double* d, double* bandwidth,
                                            double* p, double* q, double* c, double* m,
                                            double* n, double* k) = 0;                 // 122
  // Read only, and separate from the BaudRate property: there is no setter beside it.
  virtual HRESULT get_DefaultBaudRate(LONG* value) = 0;                                // 123
  virtual HRESULT get_ReferenceCount(LONG* value) = 0;                                 // 124
  virtual HRESULT SetLanguage(BSTR language) = 0;                                      // 125
  // Returns a text as well as the numbers. The status is a BSTR* and is described to automation
  // clients as in and out, so the variable must hold null or a valid BSTR before the call, never
  // leftover bytes.
  virtual HRESULT Measure_SCI_SCE(double* data, BSTR* status, LONG* error) = 0;        // 126
  virtual HRESULT IsSCISCESupported(LONG* value) = 0;                                  // 127
  // The arguments match those of Measure_SCI_SCE one for one; only the DISPID, 128 against 126,
  // keeps the two calls apart.
  virtual HRESULT RemoteMeasure_SCI_SCE(double* data, BSTR* status, LONG* error) = 0;  // 128
  virtual HRESULT IsProfiled(LONG* value) = 0;                                         // 129
  virtual HRESULT GetDigitalSignature(BSTR* text) = 0;                                 // 130
  virtual HRESULT IsGlossSupported(LONG* value) = 0;                                   // 131
  // The gloss argument is an input placed between two outputs. It goes by value, and passing an
  // address there is a mistake that loosely typed clients will not notice.
  virtual HRESULT MeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) = 0;  // 132
  virtual HRESULT RemoteMeasureGloss(double* data, BSTR* status, LONG gloss,
                                     LONG* error) = 0;                                 // 133
  // This group is independent of DisableCalvento and EnableCalvento at 80 and 81, and its order is
  // the reverse: enable is 135 and disable 136.
  virtual HRESULT IsEmbeddedCalventoSupported(LONG* value) = 0;                        // 134
  virtual HRESULT EnableEmbeddedCalvento(LONG* value) = 0;                             // 135
  virtual HRESULT DisableEmbeddedCalvento(LONG* value) = 0;                            // 136
  // Two outputs: the text, which the caller frees, and an error number. As the HRESULT is S_OK in
  // either case, the error is what tells the outcomes apart.
  virtual HRESULT GetEmbeddedProfile(BSTR* text, LONG* error) = 0;                     // 137
  // A BSTR already carries its own length, yet the length is a separate argument, so a client has
  // to fill in both and keep them consistent.
  virtual HRESULT SendEmbeddedProfile(BSTR data, LONG length, LONG* error) = 0;        // 138
  virtual HRESULT IsEmbeddedProfileExpired(LONG* value) = 0;                           // 139
  virtual HRESULT IsEmbeddedCalventoEnabled(LONG* value) = 0;                          // 140
  // Here an input takes the place that the status text has in Measure_SCI_SCE: showMessage is a
  // LONG by value, not a BSTR*. The variant with both SCI and SCE below has the same three
  // arguments.
  virtual HRESULT TriggerMeasurement(double* data, LONG showMessage, LONG* error) = 0;  // 141
  virtual HRESULT TriggerMeasurement_SCI_SCE(double* data, LONG showMessage,
                                             LONG* error) = 0;                         // 142
  // The number of days goes in by value and just the error comes back;
  // ResetEmbeddedCalventoExpiration, next, takes no input at all.
  virtual HRESULT SetEmbeddedProfileDaysToExpiration(LONG days, LONG* error) = 0;      // 143
  virtual HRESULT ResetEmbeddedCalventoExpiration(LONG* value) = 0;                    // 144
  // Receives a function's address as a number, so neither the compiler nor COM can check its
  // signature or calling convention. The function must stay loaded for as long as it may be
  // called.
  virtual HRESULT UnsolicitedCallback(std::intptr_t function) = 0;                     // 145
  // The last slot, 152, with DISPID 146. The interface is published under its IID, so by COM's
  // rules an extension belongs in a new interface with a new IID rather than after this line.
  virtual HRESULT IsConfiguredToProfile(BSTR* text, LONG* error, LONG* result) = 0;    // 146

 protected:
  // Protected, so a client cannot delete the object through the interface and has to call Release.
  // It is not virtual, since a virtual destructor would take up room in the method table that
  // other languages' clients do not expect.
  ~ISpectroInterface() = default;
};

// The measurement intercept's automation object.  Every method answers S_OK;
// the outcomes travel in the error parameters: 0 success, 1 unknown model or
// dialog cancelled, 1000 no instrument object, 2000 profile object not
// installed, 2001 no profile for the serial number, 2002 profiling off, or the
// instrument object's or the virtual port library's own result.
class ICVSpectroIntercept : public plat::IDispatch {
 public:
  // The shared constant from the top of the header, so code that needs only the IID does not have
  // to name the class.
  static constexpr plat::IID kIid = kIidICVSpectroIntercept;
  // Without gaps or property pairs the numbering is regular here: DISPID n is slot n + 6, from
  // slot 7 for this method to slot 35 for DISPID 29.
  virtual HRESULT Initialize(BSTR model, LONG* error) = 0;                             // 1
  // Replaces the text by an empty one (the bridge processes measurements).
  virtual HRESULT ProcessMeasurement(BSTR* data, LONG* error) = 0;                     // 2
  // Reports through an error number, while the methods of the same name in ISpectroInterface
  // return a value. Enable comes first here, at 3, and disable second, at 4.
  virtual HRESULT EnableCalvento(LONG* error) = 0;                                     // 3
  virtual HRESULT DisableCalvento(LONG* error) = 0;                                    // 4
  // Neither monitor method has an output, so with S_OK as the fixed answer the caller learns
  // nothing of the outcome.
  virtual HRESULT EnableMonitor() = 0;                                                 // 5
  virtual HRESULT DisableMonitor() = 0;                                                // 6
  // The virtual ports, each followed by "\n".
  virtual HRESULT GetVirtualPortList(BSTR* list, LONG* error) = 0;                     // 7
  // "Release" through IDispatch: deletes the instrument object.
  virtual HRESULT ReleaseInstrument(LONG* error) = 0;                                  // 8
  // The version is a LONG, not a text like the version properties of the other interfaces, and
  // there is no error beside it.
  virtual HRESULT GetVSPDLLVersion(LONG* version) = 0;                                 // 9
  virtual HRESULT GetVSPDriverVersion(LONG* version) = 0;                              // 10
  virtual HRESULT ControlPanel(LONG* error) = 0;                                       // 11
  // The measurement is returned as text. The name matches ISpectroInterface::Measure, but that one
  // fills an array of doubles, so code written for one cannot be pointed at the other.
  virtual HRESULT Measure(BSTR* data, LONG* error) = 0;                                // 12
  // Delivers the status in the same call as the data; with Measure a client has to ask separately
  // through GetMeasurementStatus. Both texts are the caller's to free.
  virtual HRESULT MeasureEx(BSTR* data, BSTR* status, LONG* error) = 0;                // 13
  virtual HRESULT GetMeasurementStatus(BSTR* status, LONG* error) = 0;                 // 14
  // One of four status texts that are fetched separately, each with its own error: measurement,
  // calibration, current and, at 19, Calvento.
  virtual HRESULT GetCalibrationStatus(BSTR* status, LONG* error) = 0;                 // 15
  virtual HRESULT GetCurrentStatus(BSTR* status, LONG* error) = 0;                     // 16
  virtual HRESULT Calibrate(LONG* error) = 0;                                          // 17
  // A method with an error, unlike the property get_SerialNumber elsewhere, which takes a show
  // argument and has no error.
  virtual HRESULT GetSerialNumber(BSTR* serial, LONG* error) = 0;                      // 18
  virtual HRESULT GetCalventoStatus(BSTR* status, LONG* error) = 0;                    // 19
  // The port name is an input and stays the caller's string, in contrast to the BSTR* of the two
  // Ex methods below.
  virtual HRESULT SetPhysicalPort(BSTR port, LONG* error) = 0;                         // 20
  // Gives back an error alone. A client that wants a port name to travel with the call uses
  // AddPortEx (23) instead.
  virtual HRESULT AddPort(LONG* error) = 0;                                            // 21
  virtual HRESULT DeletePort(LONG* error) = 0;                                         // 22
  // The port is a BSTR* and so is described as in and out: it must be null or a valid BSTR on
  // entry, and what it holds afterwards has to be freed by the caller.
  virtual HRESULT AddPortEx(BSTR* port, LONG* error) = 0;                              // 23
  virtual HRESULT DeletePortEx(BSTR* port, LONG* error) = 0;                           // 24
  // Polling the two counts is one way to follow them; the other is the callback registered at
  // DISPID 27, whose message carries no numbers, so the counts are read here after it.
  virtual HRESULT GetProfiledMeasurementCount(LONG* count, LONG* error) = 0;           // 25
  virtual HRESULT GetUnprofiledMeasurementCount(LONG* count, LONG* error) = 0;         // 26
  // A function void (const char*) of the caller's process, called with
  // "UpdateCounters" after the counts change.
  virtual HRESULT UnsolicitedCallback(std::intptr_t function) = 0;                     // 27
  // There is no error output: the answer is in isVirtual alone, a full LONG. The port is passed as
  // lent text.
  virtual HRESULT IsVirtualSerialPort(BSTR port, LONG* isVirtual) = 0;                 // 28
  // Covers both counters in one call, the one read at 25 and the one read at 26, as its plural
  // name and lack of an argument have it.
  virtual HRESULT ResetMeasurementCounters(LONG* error) = 0;                           // 29

 protected:
  ~ICVSpectroIntercept() = default;
};

// The second intercept object: builds an instrument object without
// connecting (Load, Unload) and couples two virtual ports (mode 4, Connect,
// Disconnect).  Every other method answers S_OK and leaves its outputs.
class ISpectroServer : public plat::IDispatch {
 public:
  // A different IID from ISpectroInterface although most method names agree. The two tables are
  // laid out differently, so a pointer to one must not be cast to the other; use QueryInterface.
  static constexpr plat::IID kIid = kIidISpectroServer;
  // Load and Unload are neighbours here, DISPIDs 1 and 2, while ISpectroInterface has Unload at
  // 18.
  virtual HRESULT Load(BSTR model, LONG* error) = 0;                                   // 1
  virtual HRESULT Unload(LONG* error) = 0;                                             // 2
  // The coupling of two virtual ports described above the class is mode 4. The value is passed as
  // a plain LONG, so the compiler does not restrict it.
  virtual HRESULT SetSerialPortMode(LONG mode, LONG* error) = 0;                       // 3
  virtual HRESULT Connect(LONG* error) = 0;                                            // 4
  virtual HRESULT Disconnect(LONG* error) = 0;                                         // 5
  // Has no error output, unlike the port mode and connection methods before it. Both names have
  // the same type, so their order is all that distinguishes them.
  virtual HRESULT SetVirtualToVirtualPorts(BSTR portA, BSTR portB) = 0;                // 6
  virtual HRESULT SetVirtualToPhysicalPorts(BSTR virtualPort, BSTR physicalPort) = 0;   // 7
  // From here on the outputs are left as they were, so a caller must initialise its variables
  // first: with count = 0, GetAngleCount returns S_OK and count is still 0. Note the number as
  // well: DISPID 8 is InitializeDriver here but Measure in ISpectroInterface.
  virtual HRESULT InitializeDriver(LONG* error) = 0;                                    // 8
  virtual HRESULT SetEmulationMode(LONG emulation, LONG* error) = 0;                    // 9
  virtual HRESULT ControlPanel(LONG* error) = 0;                                        // 10
  virtual HRESULT SetWavelengthInterval(LONG interval, LONG* error) = 0;                // 11
  virtual HRESULT Measure(double* data, LONG* error) = 0;                               // 12
  virtual HRESULT Calibrate(LONG* error) = 0;                                           // 13
  virtual HRESULT CalibrateWhite(LONG* error) = 0;                                      // 14
  virtual HRESULT CalibrateBlack(LONG* error) = 0;                                      // 15
  // Follows directly on 15, as this interface has no gaps in its DISPIDs. The same method is 17 in
  // ISpectroInterface.
  virtual HRESULT GetAngleCount(LONG* count, LONG* error) = 0;                          // 16
  // From this method to the end the declarations follow the order of ISpectroInterface, with each
  // slot 4 higher: 23 here against 19 there. A method added to one interface but not to the other
  // would end that correspondence.
  virtual HRESULT GetStartingWavelength(LONG* value, LONG* error) = 0;                  // 17
  virtual HRESULT GetEndingWavelength(LONG* value, LONG* error) = 0;                    // 18
  virtual HRESULT GetWavelengthInterval(LONG* value, LONG* error) = 0;                  // 19
  virtual HRESULT GetWavelengthCount(LONG* value, LONG* error) = 0;                     // 20
  virtual HRESULT IsCalibrated(LONG* value) = 0;                                        // 21
  virtual HRESULT IsEmulationMode(LONG* value) = 0;                                     // 22
  virtual HRESULT IsSCE(LONG* value) = 0;                                               // 23
  virtual HRESULT IsSCI(LONG* value) = 0;                                               // 24
  virtual HRESULT IsValidInstrument(LONG* value) = 0;                                   // 25
  // The DISPIDs are 2 lower than in ISpectroInterface (26 against 28) up to EmulationName.
  // Constants for one interface cannot be reused for the other; looking the number up by name
  // avoids the question.
  virtual HRESULT SetLensExtraLarge() = 0;                                              // 26
  virtual HRESULT SetLensLarge() = 0;                                                   // 27
  virtual HRESULT SetLensMedium() = 0;                                                  // 28
  virtual HRESULT SetLensSmall() = 0;                                                   // 29
  virtual HRESULT SetLensVerySmall() = 0;                                               // 30
  virtual HRESULT SetLens(LONG size) = 0;                                               // 31
  virtual HRESULT SetSCE() = 0;                                                         // 32
  virtual HRESULT SetSCI() = 0;                                                         // 33
  virtual HRESULT SetApertureExtraLarge() = 0;                                          // 34
  virtual HRESULT SetApertureLarge() = 0;                                               // 35
  virtual HRESULT SetApertureMedium() = 0;                                              // 36
  virtual HRESULT SetApertureSmall() = 0;                                               // 37
  virtual HRESULT SetApertureVerySmall() = 0;                                           // 38
  virtual HRESULT SetUVIncluded() = 0;                                                  // 39
  // Stands among the UV setters as in ISpectroInterface, which keeps the two lists parallel.
  virtual HRESULT SetAperture(LONG size) = 0;                                           // 40
  virtual HRESULT SetUVExcluded() = 0;                                                  // 41
  virtual HRESULT SetUVPartial() = 0;                                                   // 42
  virtual HRESULT SetSC(LONG value) = 0;                                                // 43
  virtual HRESULT IsLensExtraLarge(LONG* value) = 0;                                    // 44
  virtual HRESULT IsLensLarge(LONG* value) = 0;                                         // 45
  virtual HRESULT IsLensMedium(LONG* value) = 0;                                        // 46
  virtual HRESULT IsLensSmall(LONG* value) = 0;                                         // 47
  virtual HRESULT IsLensVerySmall(LONG* value) = 0;                                     // 48
  virtual HRESULT IsApertureExtraLarge(LONG* value) = 0;                                // 49
  virtual HRESULT IsApertureLarge(LONG* value) = 0;                                     // 50
  virtual HRESULT IsApertureMedium(LONG* value) = 0;                                    // 51
  virtual HRESULT IsApertureSmall(LONG* value) = 0;                                     // 52
  virtual HRESULT IsApertureVerySmall(LONG* value) = 0;                                 // 53
  virtual HRESULT IsGeometrySphere(LONG* value) = 0;                                    // 54
  virtual HRESULT IsGeometry_0_45(LONG* value) = 0;                                     // 55
  virtual HRESULT IsGeometryGonio(LONG* value) = 0;                                     // 56
  virtual HRESULT IsSCSupported(LONG* value) = 0;                                       // 57
  virtual HRESULT IsSCESupported(LONG* value) = 0;                                      // 58
  virtual HRESULT IsSCISupported(LONG* value) = 0;                                      // 59
  virtual HRESULT IsUVIncluded(LONG* value) = 0;                                        // 60
  virtual HRESULT IsUVExcluded(LONG* value) = 0;                                        // 61
  virtual HRESULT IsUVPartial(LONG* value) = 0;                                         // 62
  // The text pointer is not written, so a client that frees the result must have set it to null
  // before the call.
  virtual HRESULT GetErrorMessage(LONG code, BSTR* text) = 0;                           // 63
  // One DISPID, 64, for slots 70 and 71. Up to here the slot is the DISPID plus 6; each of the
  // seven property pairs widens the distance by one.
  virtual HRESULT get_BaudRate(LONG* value) = 0;                                        // 64
  virtual HRESULT put_BaudRate(LONG value) = 0;                                         // 64
  virtual HRESULT get_Port(BSTR* text) = 0;                                             // 65
  virtual HRESULT put_Port(BSTR text) = 0;                                              // 65
  virtual HRESULT get_ByteSize(BSTR* text) = 0;                                         // 66
  virtual HRESULT put_ByteSize(BSTR text) = 0;                                          // 66
  virtual HRESULT get_StopBits(BSTR* text) = 0;                                         // 67
  virtual HRESULT put_StopBits(BSTR text) = 0;                                          // 67
  virtual HRESULT get_Parity(BSTR* text) = 0;                                           // 68
  virtual HRESULT put_Parity(BSTR text) = 0;                                            // 68
  virtual HRESULT get_InstrumentName(BSTR* text) = 0;                                   // 69
  virtual HRESULT get_EmulationName(BSTR* text) = 0;                                    // 70
  // DISPID 71 against 74 in ISpectroInterface: the number that interface leaves out makes the
  // difference 3 from here to the end.
  virtual HRESULT get_FirmwareVersion(BSTR* text) = 0;                                  // 71
  virtual HRESULT get_DriverVersion(BSTR* text) = 0;                                    // 72
  virtual HRESULT get_PROMNumber(BSTR* text) = 0;                                       // 73
  virtual HRESULT IsTranslucencyCorrectionRequired(LONG* value) = 0;                    // 74
  virtual HRESULT IsLightLevelTestSupported(LONG* value) = 0;                           // 75
  // Takes its argument before the result, as a parameterised property get does; the arguments must
  // keep this order even though the call has no effect on the text.
  virtual HRESULT get_SerialNumber(LONG show, BSTR* text) = 0;                          // 76
  virtual HRESULT DisableCalvento(LONG* value) = 0;                                     // 77
  virtual HRESULT EnableCalvento(LONG* value) = 0;                                      // 78
  virtual HRESULT IsModeReflectance(LONG* value) = 0;                                   // 79
  virtual HRESULT IsModeTransmission(LONG* value) = 0;                                  // 80
  virtual HRESULT IsModeCorrelatedHaze(LONG* value) = 0;                                // 81
  virtual HRESULT SetModeReflectance() = 0;                                             // 82
  virtual HRESULT SetModeTransmission() = 0;                                            // 83
  virtual HRESULT SetModeCorrelatedHaze() = 0;                                          // 84
  virtual HRESULT IsReflectanceSupported(LONG* value) = 0;                              // 85
  virtual HRESULT IsTransmissionSupported(LONG* value) = 0;                             // 86
  // Getter and setter at slots 98 and 99, both DISPID 87. A value put is not kept, so a get
  // afterwards does not return it.
  virtual HRESULT get_Mode(LONG* value) = 0;                                            // 87
  virtual HRESULT put_Mode(LONG value) = 0;                                             // 87
  virtual HRESULT get_CalibrationStatus(BSTR* text) = 0;                                // 88
  virtual HRESULT get_MeasurementStatus(BSTR* text) = 0;                                // 89
  virtual HRESULT get_CurrentStatus(BSTR* text) = 0;                                    // 90
  virtual HRESULT get_TriggerMode(LONG* value) = 0;                                     // 91
  virtual HRESULT get_StartingWavelength(LONG* value) = 0;                              // 92
  virtual HRESULT get_EndingWavelength(LONG* value) = 0;                                // 93
  virtual HRESULT get_WavelengthInterval(LONG* value) = 0;                              // 94
  virtual HRESULT get_WavelengthCount(LONG* value) = 0;                                 // 95
  virtual HRESULT IsCorrelatedHazeSupported(LONG* value) = 0;                           // 96
  virtual HRESULT get_AngleCount(LONG* value) = 0;                                      // 97
  virtual HRESULT IsAPHASupported(LONG* value) = 0;                                     // 98
  virtual HRESULT IsOJSupported(LONG* value) = 0;                                       // 99
  virtual HRESULT get_StartingVisible(LONG* value) = 0;                                 // 100
  virtual HRESULT get_VisibleCount(LONG* value) = 0;                                    // 101
  virtual HRESULT get_AngleLabel(LONG index, BSTR* text) = 0;                           // 102
  virtual HRESULT get_Geometry(LONG* value) = 0;                                        // 103
  virtual HRESULT IsOverLightOverDarkSupported(LONG* value) = 0;                        // 104
  virtual HRESULT IsConnected(LONG* value) = 0;                                         // 105
  // The three translation calls accept an address as a number but do nothing with it, so a host
  // cannot rely on them for a paired start and end.
  virtual HRESULT InitTranslation(std::intptr_t manager) = 0;                           // 106
  virtual HRESULT ExitTranslation(std::intptr_t manager) = 0;                           // 107
  virtual HRESULT EditTranslation(std::intptr_t manager) = 0;                           // 108
  virtual HRESULT TranslationTarget(std::intptr_t* instance, std::intptr_t* table) = 0; // 109
  virtual HRESULT get_DownloadMode(LONG* value) = 0;                                    // 110
  virtual HRESULT get_UploadMode(LONG* value) = 0;                                      // 111
  virtual HRESULT IsAssessmentsSupported(LONG* value) = 0;                              // 112
  virtual HRESULT RemoteMeasure(double* data, LONG* error) = 0;                         // 113
  virtual HRESULT UploadRequiresSpecularComponentState(LONG* value) = 0;                // 114
  // The seventh and last property pair, DISPID 115 at slots 127 and 128. After it the slot is the
  // DISPID plus 13.
  virtual HRESULT get_CalibrationRequestState(LONG* value) = 0;                         // 115
  virtual HRESULT put_CalibrationRequestState(LONG value) = 0;                          // 115
  virtual HRESULT IsAssymetricalTolerancesRequired(LONG* value) = 0;                    // 116
  virtual HRESULT IsCalibrationFailureModeSupported(LONG* value) = 0;                   // 117
  virtual HRESULT ReadHead(LONG operation, double* data, BSTR* text, LONG* error) = 0;  // 118
  // All nine doubles stay as the caller left them, so they need starting values if they are used
  // afterwards.
  virtual HRESULT GetGanzGriesserParameters(double* phi, double* d, double* bandwidth,
                                            double* p, double* q, double* c, double* m,
                                            double* n, double* k) = 0;                 // 119
  virtual HRESULT get_DefaultBaudRate(LONG* value) = 0;                                 // 120
  virtual HRESULT get_ReferenceCount(LONG* value) = 0;                                  // 121
  virtual HRESULT SetLanguage(BSTR language) = 0;                                       // 122
  virtual HRESULT Measure_SCI_SCE(double* data, BSTR* status, LONG* error) = 0;         // 123
  virtual HRESULT IsSCISCESupported(LONG* value) = 0;                                   // 124
  virtual HRESULT RemoteMeasure_SCI_SCE(double* data, BSTR* status, LONG* error) = 0;   // 125
  virtual HRESULT IsProfiled(LONG* value) = 0;                                          // 126
  virtual HRESULT GetDigitalSignature(BSTR* text) = 0;                                  // 127
  virtual HRESULT IsGlossSupported(LONG* value) = 0;                                    // 128
  virtual HRESULT MeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) = 0; // 129
  virtual HRESULT RemoteMeasureGloss(double* data, BSTR* status, LONG gloss, LONG* error) = 0;  // 130
  virtual HRESULT IsEmbeddedCalventoSupported(LONG* value) = 0;                         // 131
  virtual HRESULT EnableEmbeddedCalvento(LONG* value) = 0;                              // 132
  virtual HRESULT DisableEmbeddedCalvento(LONG* value) = 0;                             // 133
  virtual HRESULT GetEmbeddedProfile(BSTR* text, LONG* error) = 0;                      // 134
  // The data stays the caller's and is not sent anywhere; an error variable set to 0 beforehand
  // would therefore read like a success.
  virtual HRESULT SendEmbeddedProfile(BSTR data, LONG length, LONG* error) = 0;         // 135
  virtual HRESULT IsEmbeddedProfileExpired(LONG* value) = 0;                            // 136
  virtual HRESULT IsEmbeddedCalventoEnabled(LONG* value) = 0;                           // 137
  virtual HRESULT TriggerMeasurement(double* data, LONG showMessage, LONG* error) = 0;  // 138
  virtual HRESULT TriggerMeasurement_SCI_SCE(double* data, LONG showMessage, LONG* error) = 0;  // 139
  virtual HRESULT SetEmbeddedProfileDaysToExpiration(LONG days, LONG* error) = 0;       // 140
  virtual HRESULT ResetEmbeddedCalventoExpiration(LONG* value) = 0;                     // 141
  // Takes an address but does not use it, in contrast to the intercept interface's method of this
  // name, so a client waiting for notifications from this object would wait in vain.
  virtual HRESULT UnsolicitedCallback(std::intptr_t function) = 0;                      // 142
  // The last of 150 methods, slot 156 with DISPID 143.
  virtual HRESULT IsConfiguredToProfile(BSTR* text, LONG* error, LONG* result) = 0;     // 143

 protected:
  // Keeps deletion out of the clients' hands, as in the interfaces above.
  ~ISpectroServer() = default;
};

// Read-only questions about drivers and models: each method has outputs, and just one takes an
// input, the index at DISPID 6. DISPIDs 1 to 10 are slots 7 to 16.
class ISpectroRegistry : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{37223851-303E-4084-A3D2-BFEDCFCBF475}");
  // Text and error come back side by side; the text has to be freed by the caller whatever the
  // error says, and freeing a null BSTR is allowed.
  virtual HRESULT GetActiveDriver(BSTR* text, LONG* error) = 0;                        // 1
  virtual HRESULT GetDriverPath(BSTR* text, LONG* error) = 0;                          // 2
  virtual HRESULT GetInstalledSpectros(BSTR* text, LONG* error) = 0;                   // 3
  virtual HRESULT GetProfiledSpectros(BSTR* text, LONG* error) = 0;                    // 4
  // A count without an error output. It bounds a walk through GetProfiledSpectro, the one method
  // in this header documented to return a failing HRESULT, so a loop over it has to check that
  // result as well as the error.
  virtual HRESULT GetProfiledSpectrosCount(LONG* count) = 0;                           // 5
  // E_FAIL and error 1 for an index outside the profiled models.
  virtual HRESULT GetProfiledSpectro(LONG index, BSTR* text, LONG* id, LONG* error) = 0;  // 6
  virtual HRESULT GetInterceptedSpectrosCount(LONG* count) = 0;                        // 7
  // Returns its list without an error, unlike the installed, profiled and trigger lists, whose
  // calls take a second pointer.
  virtual HRESULT GetInterceptedSpectros(BSTR* text) = 0;                              // 8
  virtual HRESULT GetUseTriggerSpectros(BSTR* text, LONG* error) = 0;                  // 9
  virtual HRESULT GetUseTriggerSpectrosCount(LONG* count) = 0;                         // 10

 protected:
  ~ISpectroRegistry() = default;
};

// Implemented by CSpectroSelect, whose type table repeats this order and these DISPIDs.
class ISpectroSelect : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{1D668357-3EDD-4904-973C-A5C120CC7E11}");
  // Does not return until the user has closed a modal dialog, so it should not be called from a
  // thread that must stay responsive or has no user in front of it.
  virtual HRESULT SelectSpectrophotometer(LONG* error) = 0;                            // 1
  // The implementation ignores the mode and reports 0, but the argument still has to be passed,
  // since the type library declares two parameters.
  virtual HRESULT LoadDefault(LONG mode, LONG* error) = 0;                             // 2

 protected:
  ~ISpectroSelect() = default;
};

// Offers the version in two forms, for clients that read a property and for those that call a
// method.
class IHubrixInfo : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{0FDC3690-204B-4C63-9FE7-CA48882A20D6}");
  // A property get, so automation clients read it without a call's argument list. It has its own
  // DISPID and does not share one with GetVersion, which is an ordinary method at 2.
  virtual HRESULT get_Version(BSTR* text) = 0;                                         // 1
  virtual HRESULT GetVersion(BSTR* text) = 0;                                          // 2

 protected:
  ~IHubrixInfo() = default;
};

// A test and its two reports as three calls; results and errors are fetched as separate texts,
// each with an error number of its own.
class ISpectroDiagnostics : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{88892BBF-024B-4E26-900A-F755F50E0696}");
  virtual HRESULT PerformLightLevelTest(LONG* error) = 0;                              // 1
  // The BSTR returned is a new string for the caller to free. The error beside it belongs to this
  // call, whereas the errors found by the test are the text at DISPID 3.
  virtual HRESULT LightLevelTestResults(BSTR* text, LONG* error) = 0;                  // 2
  virtual HRESULT LightLevelTestErrors(BSTR* text, LONG* error) = 0;                   // 3

 protected:
  ~ISpectroDiagnostics() = default;
};

}  // namespace hubrix
