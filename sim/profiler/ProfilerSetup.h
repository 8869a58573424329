// Test support for the substitute profile object: register it in the current
// home's registry, write its profile files and the registry entries that
// point an instrument's serial number at one.
#pragma once
#include <plat/com.h>

#include <optional>
#include <string>
#include <string_view>

#include "cvprofiler/ProfileV1.h"

namespace hubrix::sim {

// The substitute's library in the build tree.
std::string SubstituteProfilerPath();

// Runs the library's DllRegisterServer / DllUnregisterServer (HKEY_CLASSES_ROOT
// of the current HUBRIX_HOME).  CO_E_DLLNOTFOUND when the library does not load.
plat::HRESULT RegisterSubstituteProfiler();
plat::HRESULT UnregisterSubstituteProfiler();

// The contents of a profile file (see SubstituteProfile.cpp for the keys).
struct ProfileFileContents {
  std::string serial = "PLMX0001";
  std::string date = "01/31/2026 14:05:00";
  std::string text = "Substitute profile";
  double gain = 100;  // percent
  double offset = 0;  // percent reflectance
  double specularOffset = 0;
  std::optional<double> transmissionGain;
  std::optional<double> transmissionOffset;
  bool loaded = true;     // LoadProfile's answer
  bool ready = true;      // IsProfileReady's answer
  bool corrected = true;  // false: corrections answer "not corrected"
  bool negative = false;  // true: corrected values come back negated
  std::string fail;       // methods that fail, e.g. "CorrectSpectrum,LoadProfile"
  plat::HRESULT failCode = plat::E_FAIL;
};

// Writes a profile file (the path may be written the system's way, "C:\...").
bool WriteProfileFile(std::string_view path, const ProfileFileContents& contents);

// The value a corrected input becomes (single precision, as the object computes it).
float ExpectedCorrection(float value, const ProfileFileContents& contents, bool specularIncluded,
                         bool transmission = false);

// Sets LocalFile under HKLM Software\Tavrell\Calvento\Profiles\<serial>, or
// under Software\Tavrell\Calvento 1.0\Profiles\<serial> for the fallback key.
bool SetProfileLocalFile(std::string_view serial, std::string_view file, bool fallbackKey = false);

// All three for one instrument: the substitute registered, its profile file
// written at `file` and named under the first key for contents.serial.
bool InstallProfile(const ProfileFileContents& contents, std::string_view file);

}  // namespace hubrix::sim
