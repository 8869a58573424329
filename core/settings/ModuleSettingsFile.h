// What every driver generation's application object does with its settings
// INI and its model's registry key, independent of the state block.
#pragma once
#include <string>

#include <plat/registry.h>

// Opens the file for reading, creating it empty when it is missing.  False
// when it can be neither opened nor created, and when something other than a
// regular file (a folder) has its name.
bool OpenOrCreateFile(const std::string& path);

// The module's settings INI: made the module's profile name by Setup, the
// profile name it replaced given back by Restore.
class CModuleSettingsFile {
 public:
  // <folder>\<name>.INI, created when missing, becomes the module's profile
  // name: 0.  1 when the file can be neither opened nor created (the
  // profile name then stays as it is).
  int Setup(const std::string& folder, const std::string& name);
  // Restores the profile name Setup replaced (once).
  void Restore();
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::string m_savedProfileName;
  bool m_hasSavedProfileName = false;
};

// HKLM Software\Tavrell\Spectrophotometers\<model> opened for writing, only
// when the key exists (a driver never creates it).  False otherwise.
bool OpenModelKeyForWriting(const std::string& model, plat::reg::Key& key);
