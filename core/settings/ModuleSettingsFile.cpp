/*
 * Points the module's profile name at an INI file that has been shown to open, and later gives the
 * earlier name back. Setup opens or creates the file first and changes the profile name only when
 * that worked, keeping the replaced name and a flag; Restore needs that flag and clears it. The
 * registry helper stands apart and shares no state with them.
 */
#include "settings/ModuleSettingsFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <plat/home.h>
#include <plat/module.h>
#include <plat/profile.h>

bool OpenOrCreateFile(const std::string& path) {
  const std::string host = plat::MapPath(path);
  // Only a regular file will do: a folder of that name opens for reading
  // but holds no settings, and a pipe would block the open.
  std::error_code error;
  // The error_code overload throws nothing: a missing file comes back as a status that does not
  // exist and goes on to be created below.
  const auto status = std::filesystem::status(host, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
  std::FILE* f = std::fopen(host.c_str(), "rb");
  if (f == nullptr) f = std::fopen(host.c_str(), "wb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

int CModuleSettingsFile::Setup(const std::string& folder, const std::string& name) {
  plat::HMODULE self = &plat::ThisModule();
  m_path = folder + "\\" + name + ".INI";
  if (!OpenOrCreateFile(m_path)) return 1;
  m_savedProfileName = plat::profile::ModuleProfileName(self);
  m_hasSavedProfileName = true;
  plat::profile::SetModuleProfileName(self, m_path);
  return 0;
}

void CModuleSettingsFile::Restore() {
  if (m_hasSavedProfileName) {
    plat::profile::SetModuleProfileName(&plat::ThisModule(), m_savedProfileName);
    m_hasSavedProfileName = false;
  }
}

bool OpenModelKeyForWriting(const std::string& model, plat::reg::Key& key) {
  return key.Open(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\" + model,
                  plat::reg::kWrite) == plat::reg::kOk;
}
