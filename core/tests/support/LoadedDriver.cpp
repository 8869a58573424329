#include "LoadedDriver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <plat/profile.h>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace hubrix::test {

LoadedDriver::LoadedDriver(const std::string& builtModule, const std::vector<Setting>& main) {
  model_ = fs::path(builtModule).stem().string();
  const fs::path dir = fs::path(CurrentHome()) / "drivers" / model_;
  fs::create_directories(dir);
  path_ = (dir / fs::path(builtModule).filename()).string();
  ini_ = (dir / (model_ + ".INI")).string();
  fs::copy_file(builtModule, path_, fs::copy_options::overwrite_existing);
  for (const auto& [key, value] : main) SetIni("Main", key.c_str(), value);
  module_ = plat::LoadModule(path_);
  EXPECT_NE(module_, nullptr) << plat::LastModuleError();
  if (module_ != nullptr) Get<int (*)(plat::HMODULE)>("StoreDriverInstance")(module_);
}

LoadedDriver::~LoadedDriver() {
  if (module_ != nullptr) plat::FreeModule(module_);
}

int LoadedDriver::Call(const char* name) const { return Get<int (*)()>(name)(); }
int LoadedDriver::Call(const char* name, int value) const { return Get<int (*)(int)>(name)(value); }
int LoadedDriver::CallText(const char* name, char* buffer) const {
  return Get<int (*)(char*)>(name)(buffer);
}

std::string LoadedDriver::Text(const char* name, int* result) const {
  char buffer[256] = {};
  const int r = CallText(name, buffer);
  if (result != nullptr) *result = r;
  return buffer;
}

int LoadedDriver::ReadHead(int operation, double* data, int* argument, char* text) const {
  return Get<int (*)(int, double*, int*, char*)>("ReadHead")(operation, data, argument, text);
}

std::string LoadedDriver::Ini(const char* section, const char* key) const {
  return plat::profile::GetString(section, key, "<missing>", ini_);
}

void LoadedDriver::SetIni(const char* section, const char* key, const std::string& value) const {
  EXPECT_TRUE(plat::profile::WriteString(section, key, value, ini_)) << plat::profile::LastProfileError();
}

}  // namespace hubrix::test
