// The Cresk driver module as an application loads it: its dispatcher, its
// control panel and the configuration-store class it carries.
#include <gtest/gtest.h>

#include <plat/registry.h>

#include "LoadedDriver.h"

using hubrix::test::LoadedDriver;

TEST(CreskDriver, ExportsTheConfigurationStore) {
  LoadedDriver d(CRESK_DRIVER);
  ASSERT_TRUE(d.Loaded());
  for (const char* name : {"ReadHead", "ControlPanel", "_ZN11CTVRegistry15GetRegistryInfoEiiPc",
                           "_ZN11CTVRegistry15SetRegistryInfoEiiPKc"})
    EXPECT_NE(d.Find(name), nullptr) << name;

  plat::reg::Key key;
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers"), plat::reg::kOk);
  ASSERT_EQ(key.SetString("DriverPath", "C:\\Drivers"), plat::reg::kOk);
  struct Store {
    int unused = 0;
  } store;
  auto get = reinterpret_cast<int (*)(Store*, int, int, char*)>(d.Find("_ZN11CTVRegistry15GetRegistryInfoEiiPc"));
  ASSERT_NE(get, nullptr);
  char buffer[513] = {};
  EXPECT_EQ(get(&store, 0, 1, buffer), 0);
  EXPECT_STREQ(buffer, "C:\\Drivers");

  // The assignment the class exports copies its one member.
  auto assign = reinterpret_cast<Store* (*)(Store*, const Store*)>(d.Find("_ZN11CTVRegistryaSERKS_"));
  ASSERT_NE(assign, nullptr);
  Store other;
  other.unused = 17;
  EXPECT_EQ(assign(&store, &other), &store);
  EXPECT_EQ(store.unused, 17);
}
