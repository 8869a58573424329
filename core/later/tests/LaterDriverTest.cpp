// A later driver module loaded and unloaded as an application does.
#include <gtest/gtest.h>

#include <string>

#include <plat/clock.h>
#include <plat/module.h>
#include <plat/serial.h>

#include "PtyPeer.h"
#include "TestHome.h"

using hubrix::sim::PtyPeer;

namespace {

using HeldTransact = int (*)(const char*, const char*, char*, int);

TEST(LaterDriver, AnUnloadedDriverReleasesThePortItHeldOpen) {
  plat::SetTimeScale(0.01);
  PtyPeer peer;
  ASSERT_TRUE(peer.Create("COM5"));
  peer.SetHandler(PtyPeer::LineHandler('\r', [](const std::string&) { return std::string("ok\r\n"); }));
  plat::HMODULE driver = plat::LoadModule(LATER_TEST_DRIVER);
  ASSERT_NE(driver, nullptr) << plat::LastModuleError();
  auto transact = plat::FindExportAs<HeldTransact>(driver, "TestHeldTransact");
  ASSERT_NE(transact, nullptr);
  char reply[32] = {};
  ASSERT_EQ(transact("COM5", "S\r", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "ok\r\n");
  plat::serial::Port probe;
  EXPECT_FALSE(probe.Open("COM5"));  // held by the driver

  ASSERT_TRUE(plat::FreeModule(driver));
  EXPECT_TRUE(probe.Open("COM5"));
  plat::SetTimeScale(0);
}

}  // namespace
