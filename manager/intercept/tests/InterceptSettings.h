// Test support: the intercept's values under HKLM Software\Tavrell\Spectrophotometers.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include <plat/registry.h>

namespace hubrix::test {

inline void SetInterceptSetting(const char* name, const std::string& value) {
  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), plat::reg::kOk);
  ASSERT_EQ(key.SetString(name, value), plat::reg::kOk);
}

}  // namespace hubrix::test
