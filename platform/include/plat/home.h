// The home folder and path mapping.
//
// HUBRIX_HOME (default ~/.hubrix) holds registry.reg, ports/, locks/ and the
// drive roots: a path "C:\Program Files\x" maps to $HUBRIX_HOME/drive_c/Program Files/x.
#pragma once
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// The home folder, created on first use.  Read from the environment at every
// call so a test can point each case at its own folder.
PLAT_API std::string HomeDir();
// A sub-folder of the home folder ("ports", "locks"), created when missing.
PLAT_API std::string HomeSubdir(std::string_view name);

// Maps a path written either way to a host path: both separators accepted,
// a drive letter "X:" becomes $HUBRIX_HOME/drive_x, and a path the system
// built from a drive's root without naming the drive ("\Cresk\x.INI", the
// leading separator a backslash) lands on the current drive, drive_c: no path
// a program builds leaves the home.  A host path starts with '/' and stays
// as it is.  Relative paths stay relative.
PLAT_API std::string MapPath(std::string_view path);
// Finds an existing host file whose name matches without regard to case
// (only the last component is searched); returns the mapped path when none.
PLAT_API std::string FindFileNoCase(std::string_view path);

}  // namespace plat
