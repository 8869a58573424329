#include "ProfilerSetup.h"

#include <plat/home.h>
#include <plat/module.h>
#include <plat/registry.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace hubrix::sim {
namespace {

plat::HRESULT CallEntry(const char* entry) {
  plat::HMODULE module = plat::LoadModule(SubstituteProfilerPath());
  if (!module) return plat::CO_E_DLLNOTFOUND;
  auto fn = plat::FindExportAs<plat::HRESULT (*)()>(module, entry);
  const plat::HRESULT hr = fn ? fn() : plat::CO_E_ERRORINDLL;
  plat::FreeModule(module);
  return hr;
}

}  // namespace

std::string SubstituteProfilerPath() { return HUBRIX_SIM_PROFILER_PATH; }

plat::HRESULT RegisterSubstituteProfiler() { return CallEntry("DllRegisterServer"); }
plat::HRESULT UnregisterSubstituteProfiler() { return CallEntry("DllUnregisterServer"); }

bool WriteProfileFile(std::string_view path, const ProfileSpec& spec) {
  const std::filesystem::path file = plat::MapPath(path);
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(spec.failCode));
  out << "[Profile]\r\n"
      << "Serial=" << spec.serial << "\r\n"
      << "Date=" << spec.date << "\r\n"
      << "Text=" << spec.text << "\r\n"
      << "Gain=" << spec.gain << "\r\n"
      << "Offset=" << spec.offset << "\r\n"
      << "SpecularOffset=" << spec.specularOffset << "\r\n";
  if (spec.transmissionGain) out << "TransmissionGain=" << *spec.transmissionGain << "\r\n";
  if (spec.transmissionOffset) out << "TransmissionOffset=" << *spec.transmissionOffset << "\r\n";
  out << "Loaded=" << int{spec.loaded} << "\r\n"
      << "Ready=" << int{spec.ready} << "\r\n"
      << "Corrected=" << int{spec.corrected} << "\r\n"
      << "Negative=" << int{spec.negative} << "\r\n"
      << "Fail=" << spec.fail << "\r\n"
      << "FailCode=" << code << "\r\n";
  out.close();
  return static_cast<bool>(out);
}

float ExpectedCorrection(float value, const ProfileSpec& spec, bool specularIncluded,
                         bool transmission) {
  const double gain = transmission ? spec.transmissionGain.value_or(spec.gain) : spec.gain;
  const double offset = transmission ? spec.transmissionOffset.value_or(spec.offset) : spec.offset;
  const double v = value * gain / 100.0 + offset + (specularIncluded ? spec.specularOffset : 0.0);
  return static_cast<float>(spec.negative ? -v : v);
}

bool SetProfileLocalFile(std::string_view serial, std::string_view file, bool fallbackKey) {
  std::string path = fallbackKey ? "Software\\Tavrell\\Calvento 1.0\\Profiles\\"
                                 : "Software\\Tavrell\\Calvento\\Profiles\\";
  path += serial;
  plat::reg::Key key;
  return key.Create(plat::reg::Root::LocalMachine, path) == plat::reg::kOk &&
         key.SetString("LocalFile", file) == plat::reg::kOk;
}

}  // namespace hubrix::sim
