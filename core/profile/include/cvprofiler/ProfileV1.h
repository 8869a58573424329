// The interfaces of the profile object "CVProfiler.ProfileV1" as its callers
// use them: methods are reached by their position after the seven IUnknown
// and IDispatch methods.  The substitute object in sim/profiler implements them.
#pragma once
#include <plat/com.h>

namespace cvprofiler {

inline constexpr const char* kProgId = "CVProfiler.ProfileV1";
inline constexpr plat::CLSID kClsid = plat::MakeGuid("{70A524E5-EC4B-4476-BDD8-C461BB56B148}");
inline constexpr plat::GUID kLibid = plat::MakeGuid("{D2B8E7C1-5A3F-4E60-9B1D-2F7C8A4E6B10}");

// The number of single-precision values one correction takes.
inline constexpr int kSpectrumValues = 40;

// The profile interface (reflectance).
class IProfileV1 : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{6D0E5C3D-8D92-4A09-9783-1787DDFE9CFE}");
  // 1st: true when a profile is ready for correction.
  virtual plat::HRESULT IsProfileReady(plat::VARIANT_BOOL* ready) = 0;
  // 2nd: the serial number the loaded profile was made for.
  virtual plat::HRESULT get_SerialNumber(plat::BSTR* serial) = 0;
  // 3rd: the profile's date.
  virtual plat::HRESULT get_ProfileDate(plat::DATE* date) = 0;
  // 4th: the profile's text.
  virtual plat::HRESULT get_ProfileText(plat::BSTR* text) = 0;
  // 5th: loads the profile file at `path`; `loaded` true when it was loaded.
  virtual plat::HRESULT LoadProfile(plat::BSTR path, plat::VARIANT_BOOL* loaded) = 0;
  // 6th: drops the loaded profile.
  virtual plat::HRESULT UnloadProfile() = 0;
  // 7th: corrects 40 values (percent reflectance) in place; `specularIncluded`
  // is 1 when the specular component was included, else 0; `corrected` true
  // when the values were corrected.
  virtual plat::HRESULT CorrectSpectrum(float* values, plat::LONG specularIncluded,
                                        plat::VARIANT_BOOL* corrected) = 0;

 protected:
  ~IProfileV1() = default;
};

// The second interface (transmission); its 5th method corrects as the 7th above.
class IProfileTransmissionV1 : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{5B3C9E21-7F4A-4D8B-A6E2-0C1D3F5A7B92}");
  virtual plat::HRESULT IsTransmissionReady(plat::VARIANT_BOOL* ready) = 0;  // 1st
  virtual plat::HRESULT get_TransmissionDate(plat::DATE* date) = 0;          // 2nd
  virtual plat::HRESULT get_TransmissionText(plat::BSTR* text) = 0;          // 3rd
  virtual plat::HRESULT get_TransmissionSerial(plat::BSTR* serial) = 0;      // 4th
  virtual plat::HRESULT CorrectTransmission(float* values, plat::LONG specularIncluded,
                                            plat::VARIANT_BOOL* corrected) = 0;  // 5th

 protected:
  ~IProfileTransmissionV1() = default;
};

// The third interface (information about the service).
class IProfileInfoV1 : public plat::IDispatch {
 public:
  static constexpr plat::IID kIid = plat::MakeGuid("{C4E1A7D9-2B6F-4A3E-8D51-9F0B2E6C4A83}");
  virtual plat::HRESULT get_Version(plat::BSTR* version) = 0;  // 1st
  virtual plat::HRESULT get_ProfileFile(plat::BSTR* path) = 0;  // 2nd

 protected:
  ~IProfileInfoV1() = default;
};

}  // namespace cvprofiler
