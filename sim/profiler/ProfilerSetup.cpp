/*
 * Prepares the surroundings a test needs for the substitute profile object: it calls the library's
 * registration entry points, writes profile files and enters a file's path in the registry under a
 * serial number. InstallProfile chains these three steps. ExpectedCorrection repeats the object's
 * arithmetic from the same ProfileFileContents that WriteProfileFile writes out, so the keys,
 * their defaults and the formula have to change together with the object's own.
 */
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
  // A library without the export gives CO_E_ERRORINDLL. The call has to finish before FreeModule,
  // since fn points into the module.
  const plat::HRESULT hr = fn ? fn() : plat::CO_E_ERRORINDLL;
  plat::FreeModule(module);
  return hr;
}

}  // namespace

std::string SubstituteProfilerPath() { return HUBRIX_SIM_PROFILER_PATH; }

plat::HRESULT RegisterSubstituteProfiler() { return CallEntry("DllRegisterServer"); }
plat::HRESULT UnregisterSubstituteProfiler() { return CallEntry("DllUnregisterServer"); }

bool WriteProfileFile(std::string_view path, const ProfileFileContents& contents) {
  const std::filesystem::path file = plat::MapPath(path);
  std::error_code ec;
  // An error here is not reported by itself; a directory that could not be made shows up when the
  // open below fails.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(contents.failCode));
  out << "[Profile]\r\n"
      << "Serial=" << contents.serial << "\r\n"
      << "Date=" << contents.date << "\r\n"
      << "Text=" << contents.text << "\r\n"
      << "Gain=" << contents.gain << "\r\n"
      << "Offset=" << contents.offset << "\r\n"
      << "SpecularOffset=" << contents.specularOffset << "\r\n";
  // An unset transmission value is left out of the file, so the reader falls back to Gain or
  // Offset, as value_or does in ExpectedCorrection.
  if (contents.transmissionGain) out << "TransmissionGain=" << *contents.transmissionGain << "\r\n";
  if (contents.transmissionOffset) out << "TransmissionOffset=" << *contents.transmissionOffset << "\r\n";
  out << "Loaded=" << int{contents.loaded} << "\r\n"
      << "Ready=" << int{contents.ready} << "\r\n"
      << "Corrected=" << int{contents.corrected} << "\r\n"
      << "Negative=" << int{contents.negative} << "\r\n"
      << "Fail=" << contents.fail << "\r\n"
      << "FailCode=" << code << "\r\n";
  // Closing flushes the buffer, so a write that fails only then still turns the result false.
  out.close();
  return static_cast<bool>(out);
}

float ExpectedCorrection(float value, const ProfileFileContents& contents, bool specularIncluded,
                         bool transmission) {
  const double gain = transmission ? contents.transmissionGain.value_or(contents.gain) : contents.gain;
  const double offset = transmission ? contents.transmissionOffset.value_or(contents.offset) : contents.offset;
  // With gain 98.5 and offset 0.75 an input of 2 gives 2 * 98.5 / 100 + 0.75 = 2.72.
  const double v = value * gain / 100.0 + offset + (specularIncluded ? contents.specularOffset : 0.0);
  return static_cast<float>(contents.negative ? -v : v);
}

bool InstallProfile(const ProfileFileContents& contents, std::string_view file) {
  // Stops at the first step that fails; the steps before it are not undone.
  return RegisterSubstituteProfiler() == plat::S_OK && WriteProfileFile(file, contents) &&
         SetProfileLocalFile(contents.serial, file);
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
