// Private-profile (INI) files with the original system's rules.
//
// Sections and keys compare without case; integers are read as leading
// decimal digits ("9600w" is 9600); a missing file, section or key gives the
// default; writing creates the file and the section; one pair of enclosing
// quotes (" or ') is stripped.
// CR LF, LF and CR alone each end a line when reading, in any mix.  A write
// replaces or adds the one line "key=value", ended CR LF, and keeps every
// other line byte for byte with its own line end (NUL bytes included); a new
// key goes after the section's last line that is not blank, a new section at
// the end of the file right after the last line (no blank line before it).
// Lines are read as "[section]", "key=value" (blanks around key and value
// ignored), ";" comments; a key line without "=" reads as missing and is not
// listed among the keys.
// A change holds an exclusive flock on a lock file in
// $HUBRIX_HOME/locks/profiles (nothing is put beside the file but the
// "<file>.tmp" of the moment) and replaces the file atomically, so
// concurrent writers lose nothing and a killed writer leaves the old file or
// the new one.
// File names go through MapPath(); a bare name with no folder (no / \ or :)
// lives in the system folder ($HUBRIX_HOME/drive_c/WINDOWS), which writing
// creates.  An existing file is found without regard to the case of its name.
// Writes never throw: a file that can't be written (missing folder, no
// permission, a name or value with a line break) gives false and
// LastProfileError() says why.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/export.h"
#include "plat/module.h"

namespace plat::profile {

// Reads an integer: an optional sign then leading decimal digits ("9600w"
// is 9600).  The default when the file, section or key is missing or the
// value is empty; 0 when the value does not start with a number ("w9600").
// A caller that must treat such a value as missing checks the text itself.
// The full value is returned (a negative one as its unsigned form, more than
// 32 bits wrapping): a caller that keeps 16 bits cuts it.
PLAT_API unsigned GetInt(std::string_view section, std::string_view key, int def,
                         std::string_view file);
// Reads a text; the default, without its trailing spaces, when missing.
PLAT_API std::string GetString(std::string_view section, std::string_view key,
                               std::string_view def, std::string_view file);
// Into a caller buffer: at most size-1 characters and a NUL; returns the count
// copied.  The default loses its trailing spaces here too.
PLAT_API std::size_t GetString(std::string_view section, std::string_view key, const char* def,
                               char* buf, std::size_t size, std::string_view file);
// Writes a key; creates the file and the section.  False when the file can't be written.
// The file is replaced only when its text changes.
PLAT_API bool WriteString(std::string_view section, std::string_view key,
                          std::string_view value, std::string_view file);
// Writes several keys of one section as one change of the file: one lock,
// one replacement (only when the text changes), each key as WriteString
// would write it, in order.  When a name or value can't be written, nothing
// is written and the result is false.
PLAT_API bool WriteStrings(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& values,
                           std::string_view file);
// Removes a key / a section with all its lines; true also when there was none.
PLAT_API bool DeleteKey(std::string_view section, std::string_view key, std::string_view file);
PLAT_API bool DeleteSection(std::string_view section, std::string_view file);
// Section and key names, in file order; keys only from lines with "=".
PLAT_API std::vector<std::string> SectionNames(std::string_view file);
PLAT_API std::vector<std::string> KeyNames(std::string_view section, std::string_view file);
// The host path a profile file name stands for.
PLAT_API std::string ProfileFile(std::string_view file);
// Why the last write or delete on this thread returned false.
PLAT_API std::string LastProfileError();

// The module's application profile: a name (the module's record name, by
// default) that stands for a file as above: a name with a folder is a path,
// a bare name a file in the system folder.
PLAT_API std::string ModuleProfileName(HMODULE module);
PLAT_API void SetModuleProfileName(HMODULE module, std::string_view name);
// The file that the module's profile name stands for.
PLAT_API std::string ModuleProfileFile(HMODULE module);
// Pushes the current name and makes `name` current / restores the last pushed name.
PLAT_API void PushModuleProfileName(HMODULE module, std::string_view name);
PLAT_API bool PopModuleProfileName(HMODULE module);

// The application profile functions of the module this code is linked into.
inline unsigned GetAppInt(std::string_view section, std::string_view key, int def) {
  return GetInt(section, key, def, ModuleProfileFile(&ThisModule()));
}
inline std::string GetAppString(std::string_view section, std::string_view key,
                                std::string_view def) {
  return GetString(section, key, def, ModuleProfileFile(&ThisModule()));
}
inline bool WriteAppString(std::string_view section, std::string_view key,
                           std::string_view value) {
  return WriteString(section, key, value, ModuleProfileFile(&ThisModule()));
}
inline bool WriteAppInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value), ModuleProfileFile(&ThisModule()));
}

}  // namespace plat::profile
