/*
 * Runs raw bytes through the platform's resource parsers and checks what comes back. Dialogs and
 * menus are parsed, built, parsed and built again, string blocks are checked by count, and version
 * data is only queried. The functions share no state, so they can be called in any order.
 */
#include "ResourceChecks.h"

#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "plat/resource.h"

namespace fuzz {

// A template that parses builds to bytes that parse to the same template.
void CheckDialog(const std::uint8_t* data, std::size_t size) {
  plat::res::DialogTemplate t;
  std::string error;
  if (!plat::res::ParseDialog(data, size, t, &error)) {
    // Refused input is an acceptable outcome, but the parser must then leave a reason in error.
    FUZZ_CHECK(!error.empty());
    return;
  }
  for (const plat::res::DialogItem& item : t.items) (void)plat::res::PredefinedClass(item.windowClass);
  const std::vector<std::uint8_t> built = plat::res::BuildDialog(t);
  plat::res::DialogTemplate again;
  FUZZ_CHECK(plat::res::ParseDialog(built.data(), built.size(), again, &error));
  // The second build is compared with the first, not with the input, so input bytes the template
  // does not keep cannot fail the check.
  FUZZ_CHECK(plat::res::BuildDialog(again) == built);
}

void CheckMenu(const std::uint8_t* data, std::size_t size) {
  plat::res::MenuTemplate t;
  std::string error;
  if (!plat::res::ParseMenu(data, size, t, &error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  const std::vector<std::uint8_t> built = plat::res::BuildMenu(t);
  plat::res::MenuTemplate again;
  FUZZ_CHECK(plat::res::ParseMenu(built.data(), built.size(), again, &error));
  FUZZ_CHECK(plat::res::BuildMenu(again) == built);
}

void CheckStringBlock(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u16string> strings;
  // A Win32 string table block holds 16 strings, so a successful parse must yield exactly that
  // many.
  if (plat::res::ParseStringBlock(data, size, strings)) FUZZ_CHECK(strings.size() == 16);
}

void CheckVersion(const std::uint8_t* data, std::size_t size) {
  static const char* const kPaths[] = {
      "\\StringFileInfo\\040904b0\\ProductVersion",
      "\\StringFileInfo\\040904B0\\CompanyName",
      "\\StringFileInfo\\040904b0",
      "\\StringFileInfo",
      "\\VarFileInfo\\Translation",
      "\\",
      "",
      "\\StringFileInfo\\040904b0\\ProductVersion\\More",
  };
  std::string out;
  // Results are dropped, so a path that is not found passes.
  for (const char* path : kPaths) (void)plat::res::VersionValue(data, size, path, out);
}

}  // namespace fuzz
