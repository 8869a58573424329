// CTVRegistry: the shared configuration in the registry (under
// HKEY_LOCAL_MACHINE): which driver is active, where the drivers live, and
// the settings of the colour dispensers the same applications use.
//
// Areas: 0 spectrophotometers, 1 dispensers, any other the root key.
// Items: 0 Active, 1 DriverPath, 2 DispenserPort, 3 FilePath,
// 4 ForFileName, 5 CorFileName, any other the key's default value.
//
// The spectrophotometer area is read from Software\Tavrell\Spectrophotometers
// but written under Software\Tavrell\Common Files\Spectrophotometers: the
// selector relies on that split, so a value written here is not what the
// reading side sees.
#pragma once
#include <plat/export.h>

class HUBRIX_CLASS_EXPORT CTVRegistry {
 public:
  // Objects are plain values; the assignment is exported with the class
  // (it copies the unused member).
  CTVRegistry() = default;
  CTVRegistry(const CTVRegistry&) = default;
  CTVRegistry& operator=(const CTVRegistry& other);

  // Reads the item's value into `buffer`, which must hold 513 bytes: the
  // value's bytes (at most 512) followed by a NUL; an empty text when the key
  // or the value is missing or the value is longer than 512 bytes.  0.
  int GetRegistryInfo(int area, int item, char* buffer);
  // Sets the item's value (REG_SZ, the text's bytes without a NUL) when the
  // area's key exists; nothing is created.  0.
  int SetRegistryInfo(int area, int item, const char* value);

  int m_nUnused = 0;
};
