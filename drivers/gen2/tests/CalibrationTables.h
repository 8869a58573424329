// The white-tile tables the second-generation library tests write into a
// loaded library's calibration file, beside the library.
#pragma once
#include <filesystem>
#include <string>

#include <plat/number.h>
#include <plat/profile.h>

#include "LoadedDriver.h"

namespace gen2test {

// The factory tables SCI 94 - 0.1 i and SCE 90 - 0.1 i in a calibration
// file; or in the calibration file of `serial` beside the library (its path).
inline void WriteFactoryTables(const std::string& file) {
  for (int i = 0; i < 40; ++i) {
    char value[32];
    const std::string nm = std::to_string(360 + 10 * i);
    plat::FormatDecimal(value, sizeof value, "%3.3f", 94.0 - 0.1 * i);
    plat::profile::WriteString("FACTORY_WhiteTileData", "SCI_" + nm, value, file);
    plat::FormatDecimal(value, sizeof value, "%3.3f", 90.0 - 0.1 * i);
    plat::profile::WriteString("FACTORY_WhiteTileData", "SCE_" + nm, value, file);
  }
}
inline std::string WriteFactoryTables(const hubrix::test::LoadedDriver& d, const std::string& serial) {
  const std::string file = (std::filesystem::path(d.IniPath()).parent_path() / (serial + ".INI")).string();
  WriteFactoryTables(file);
  return file;
}

// The instrument's own table in the calibration file: 80.000 throughout.
inline void WriteInstrumentTable(const std::string& file) {
  for (int i = 0; i < 40; ++i)
    plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_" + std::to_string(360 + 10 * i), "80.000", file);
}

}  // namespace gen2test
