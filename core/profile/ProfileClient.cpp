#include "profile/ProfileClient.h"

#include <plat/com_client.h>
#include <plat/module.h>
#include <plat/registry.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "curve/ReflectanceCurve.h"
#include "exports/InstrumentDescriptor.h"
#include "profile/LaterProfileClient.h"
// The object's interfaces as its callers see them (they live with the
// substitute object that the tests register).
#include "cvprofiler/ProfileV1.h"

std::string InstrumentSerialNumber() {
  using GetSerial = int (*)(char*);
  // The export copies the 40-byte serial-number field.
  char buffer[sizeof stComm.szSerialNumber + 8] = {};
  if (auto get = plat::FindExportAs<GetSerial>(&plat::ThisModule(), "GetSerialNumber")) {
    get(buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
  }
  return std::string(stComm.szSerialNumber, strnlen(stComm.szSerialNumber, sizeof stComm.szSerialNumber));
}

CProfileClient::CProfileClient() = default;

CProfileClient::~CProfileClient() { ReleaseInterface(); }

void CProfileClient::ReleaseInterface() {
  if (m_pProfile != nullptr) std::exchange(m_pProfile, nullptr)->Release();
}

int CProfileClient::Load() {
  if (plat::FAILED(plat::CLSIDFromProgID(cvprofiler::kProgId, &m_clsid))) {
    m_bLoaded = 0;
    m_bAvailable = 0;
    return 0;
  }
  ReleaseInterface();
  plat::ComPtr<plat::IUnknown> unknown;
  if (plat::FAILED(plat::CoCreateInstance(
          m_clsid, nullptr, plat::CLSCTX_INPROC_SERVER | plat::CLSCTX_INPROC_HANDLER | plat::CLSCTX_LOCAL_SERVER,
          plat::IUnknown::kIid, unknown.PutVoid())))
    return 0;
  plat::OleRun(unknown.Get());
  plat::ComPtr<cvprofiler::IProfileV1> profile;
  if (plat::FAILED(unknown.As(profile))) return 0;
  unknown.Reset();
  m_pProfile = profile.Detach();
  m_bAvailable = 1;
  m_bLoaded = 0;
  try {
    LoadProfileFile();
  } catch (const plat::ComError&) {
    // The object's error ends the loading; the measurement goes on unprofiled.
  }
  return 0;
}

void CProfileClient::LoadProfileFile() {
  std::string file;
  if (!hubrix::later::FindCalventoProfileFile(InstrumentSerialNumber(), file)) return;
  hubrix::later::LoadProfileIntoObject(m_pProfile, file, m_bLoaded);
}

int CProfileClient::Apply(double* values, int specularComponent) {
  if (m_bLoaded == 0 || m_pProfile == nullptr || values == nullptr) return 0;
  float work[kValues];
  for (int i = 0; i < kValues; ++i) work[i] = static_cast<float>(values[i] * 100.0);
  const plat::LONG specularIncluded = specularComponent == 0 ? 1 : 0;
  int result = 1;
  try {
    plat::VARIANT_BOOL corrected = plat::VARIANT_FALSE;
    plat::ThrowIfFailed(m_pProfile->CorrectSpectrum(work, specularIncluded, &corrected));
    result = corrected != plat::VARIANT_FALSE ? 0 : 1;
  } catch (const plat::ComError&) {
    result = 1;
  }
  for (int i = 0; i < kValues; ++i) {
    const double v = static_cast<double>(work[i]) * 0.01;
    values[i] = v >= 0 ? v : 0;
  }
  return result;
}

int CProfileClient::Release() {
  if (m_bAvailable != 0) {
    ReleaseInterface();
    m_bAvailable = 0;
    m_bLoaded = 0;
  }
  return 0;
}

namespace {

// The number of values one correction block takes: 40, or 20 on the 20 nm
// grid (spread onto the 10 nm grid for the correction).
int CorrectionBlock() {
  return stComm.nWavelengthInterval == 20 ? CProfileClient::kValues / 2 : CProfileClient::kValues;
}

}  // namespace

void ApplyCalventoProfile(CProfileClient& client, double* data, int count) {
  if (data == nullptr) return;
  // A spectrum on the 20 nm grid goes to the object as the 40-value 10 nm
  // spectrum it takes: spread, corrected, its measured entries taken back.
  const int block = CorrectionBlock();
  const bool coarse = block != CProfileClient::kValues;
  for (int offset = 0; offset + block <= count; offset += block) {
    if (!coarse) {
      client.Apply(data + offset, stComm.nSpecularComponent);
      continue;
    }
    double fine[CProfileClient::kValues];
    Interpolate20To10nm(data + offset, block, fine, CProfileClient::kValues);
    client.Apply(fine, stComm.nSpecularComponent);
    for (int i = 0; i < block; ++i) data[offset + i] = fine[2 * i];
  }
}

void ApplyCalventoProfile(double* data, int count) {
  if (data == nullptr || count < CorrectionBlock()) return;
  CProfileClient client;
  client.Load();
  ApplyCalventoProfile(client, data, count);
  client.Release();
}
