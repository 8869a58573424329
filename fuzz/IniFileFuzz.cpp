// The profile (INI) file reader: every query and change on a file of any
// content.  Text() of an unchanged file gives back its bytes, whatever its
// line ends and NUL bytes.
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "profile/IniFile.h"

using plat::profile::detail::IniFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IniFile file(text);
  const std::string written = file.Text();
  FUZZ_CHECK(written == text);

  const auto sections = file.Sections();
  for (const std::string& section : sections) {
    for (const std::string& key : file.Keys(section)) (void)file.Get(section, key);
  }
  // Changes in the first section, in a new one and of a key named by the input.
  const std::string first = sections.empty() ? std::string("Port") : sections.front();
  const std::string key = size ? std::string(text.substr(0, size % 8)) : std::string("Baud");
  file.Set(first, "Baud", "9600");
  FUZZ_CHECK(file.Get(first, "Baud") == std::optional<std::string>("9600"));
  file.Set("Fuzz New", key, "\"quoted\"");
  file.EraseKey(first, key);
  file.EraseSection(first);
  (void)IniFile(file.Text()).Sections();
  return 0;
}
