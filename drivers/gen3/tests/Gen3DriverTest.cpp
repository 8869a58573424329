// A third-generation driver module loaded and unloaded as an application
// does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <plat/module.h>

#include "TestHome.h"

namespace {

// Loads a copy of the test driver from the test's own home, so that the INI
// it keeps beside itself is the test's.
plat::HMODULE LoadTestDriver() {
  const std::string folder = hubrix::test::CurrentHome() + "/drivers/Gen3TestDriver";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Gen3TestDriver.so";
  std::filesystem::copy_file(GEN3_TEST_DRIVER, path, std::filesystem::copy_options::overwrite_existing);
  return plat::LoadModule(path);
}

TEST(Gen3Driver, Loads) {
  plat::HMODULE driver = LoadTestDriver();
  ASSERT_NE(driver, nullptr) << plat::LastModuleError();
  plat::FreeModule(driver);
}

}  // namespace
