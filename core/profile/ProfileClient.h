// The profile client: corrects measured spectra with the instrument's own
// profile through the profiling service's object "CVProfiler.ProfileV1".
// The object is outside this system; without it (or without a profile for
// the instrument) spectra stay as measured.
#pragma once
#include <cstdint>
#include <string>

#include <plat/com.h>

namespace cvprofiler {
class IProfileV1;
}

// Corrects `count` values of a measurement in place when a profile for the
// instrument exists: opens a client, corrects each complete block of 40
// values (one angle) in turn, closes the client.  A trailing part shorter
// than 40 values is left as it is.  On the 20 nm grid (nWavelengthInterval
// 20) each block of 20 values is spread onto the 10 nm grid for the
// correction (Interpolate20To10nm) and its 20 measured entries taken back.  A corrected value below 0 (or not a
// number) becomes 0.  The correction's result is not reported; without the
// profile object the values stay unchanged.
void ApplyCalventoProfile(double* data, int count);

class CProfileClient;
// The same with a client the caller opened (and closes): one client serves
// every correction of a measuring sequence.
void ApplyCalventoProfile(CProfileClient& client, double* data, int count);

// The instrument's serial number through the driver's own export
// `GetSerialNumber` (which may ask the instrument); the state block's serial
// number when the module has no such export.
std::string InstrumentSerialNumber();

class CProfileClient {
 public:
  // The number of values one correction takes.
  static constexpr int kValues = 40;

  CProfileClient();
  ~CProfileClient();
  CProfileClient(const CProfileClient&) = delete;
  CProfileClient& operator=(const CProfileClient&) = delete;

  // Creates the profile object and has it load the instrument's profile file
  // (LocalFile under Software\Tavrell\Calvento\Profiles\<serial>, else under
  // Software\Tavrell\Calvento 1.0\Profiles\<serial>).  An error of the object
  // ends the loading.  Returns 0.
  int Load();
  // Corrects 40 values (fractions) in place; `specularComponent` 0 means the
  // specular component was included.  0 when corrected or when no profile is
  // loaded (values untouched), 1 when the object did not correct them.
  int Apply(double* values, int specularComponent);
  // Releases the object and clears both flags.  Returns 0.
  int Release();

  bool IsAvailable() const { return m_bAvailable != 0; }
  bool IsLoaded() const { return m_bLoaded != 0; }

 private:
  void ReleaseInterface();
  void LoadProfileFile();

  cvprofiler::IProfileV1* m_pProfile = nullptr;
  plat::CLSID m_clsid{};
  int m_bLoaded = 0;
  int m_bAvailable = 0;
};
