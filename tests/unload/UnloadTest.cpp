// Every driver library really leaves the process when it is freed: nothing
// in it (a "unique" symbol of the toolchain, a thread, a reference it takes
// on itself) may pin it, or its globals would survive into the next load and
// its unload-time saving would never run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <plat/module.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>> Drivers() {
  std::vector<std::pair<std::string, std::string>> drivers;
  std::ifstream list(HUBRIX_DRIVER_LIST);
  std::string line;
  while (std::getline(list, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) drivers.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return drivers;
}

bool Mapped(const std::string& file) {
  void* probe = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) return false;
  dlclose(probe);
  return true;
}

TEST(DriverUnload, EveryDriverLeavesTheProcessWhenFreed) {
  const auto drivers = Drivers();
  ASSERT_GE(drivers.size(), 30u);
  for (const auto& [name, file] : drivers) {
    SCOPED_TRACE(name);
    plat::HMODULE module = plat::LoadModule(file);
    ASSERT_NE(module, nullptr) << plat::LastModuleError();
    EXPECT_TRUE(Mapped(file));
    EXPECT_TRUE(plat::FreeModule(module));
    EXPECT_FALSE(Mapped(file)) << "still mapped after FreeModule";
  }
}

}  // namespace
