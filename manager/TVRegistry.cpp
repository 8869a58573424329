// CTVRegistry: the area and item tables and the two accessors.
#include "hubrix/TVRegistry.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include <plat/registry.h>

namespace {

// The size in bytes of the local value buffer, also passed to Query as the room available.
constexpr std::uint32_t kValueRoom = 512;

// Area 0 is read from one key and written to another (see WriteKey), while area 1 uses one key for
// both.
std::string_view ReadKey(int area) {
  switch (area) {
    case 0: return "Software\\Tavrell\\Spectrophotometers";
    case 1: return "Software\\Tavrell\\Dispensers";
    default: return "";
  }
}

// Differs from ReadKey for area 0, where the write goes below a Common Files key, so
// GetRegistryInfo does not read back what SetRegistryInfo stores there.
std::string_view WriteKey(int area) {
  switch (area) {
    case 0: return "Software\\Tavrell\\Common Files\\Spectrophotometers";
    case 1: return "Software\\Tavrell\\Dispensers";
    default: return "";
  }
}

// The position in the table is the item number, so the order is part of the interface: item 1 is
// DriverPath, item 5 the last name. The range test comes before the indexing.
std::string_view ValueName(int item) {
  static constexpr std::string_view kNames[] = {"Active",   "DriverPath",  "DispenserPort",
                                                "FilePath", "ForFileName", "CorFileName"};
  return (item >= 0 && item < 6) ? kNames[item] : std::string_view();
}

}  // namespace

// Defaulted outside the class, which makes it an ordinary function with a symbol that other
// modules can link to.
CTVRegistry& CTVRegistry::operator=(const CTVRegistry& other) = default;

// The result is 0 on every path, so a caller learns of a failure from the empty text alone. The
// try block spans the whole function; in its handler the locals are gone and just the parameters
// remain usable.
int CTVRegistry::GetRegistryInfo(int area, int item, char* buffer) try {
  if (!buffer) return 0;
  // Cleared before the key is opened, so each early return leaves a valid empty text.
  buffer[0] = '\0';
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, ReadKey(area), plat::reg::kRead) != plat::reg::kOk)
    return 0;
  char value[kValueRoom];
  std::uint32_t type = 0, size = kValueRoom;
  if (key.Query(ValueName(item), &type, value, &size) == plat::reg::kOk) {
    std::memcpy(buffer, value, size);
    // Registry data need not end in a zero byte, so one is added after the bytes received.
    buffer[size] = '\0';
  }
  return 0;
} catch (...) {
  // Nothing read: the text stays empty (an exported entry point lets no exception out).
  if (buffer) buffer[0] = '\0';
  return 0;
}

// Returns 0 whether or not the value was stored. A null value is written as an empty string, it
// does not delete the entry.
int CTVRegistry::SetRegistryInfo(int area, int item, const char* value) try {
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, WriteKey(area), plat::reg::kWrite) != plat::reg::kOk)
    return 0;
  key.SetString(ValueName(item), value ? std::string_view(value) : std::string_view());
  return 0;
} catch (...) {
  return 0;
}
