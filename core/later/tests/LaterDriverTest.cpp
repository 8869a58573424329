// A later driver module loaded and unloaded as an application does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <plat/clock.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/serial.h>

#include "PtyPeer.h"
#include "TestHome.h"

using hubrix::sim::PtyPeer;

namespace {

using HeldTransact = int (*)(const char*, const char*, char*, int);

// Loads a copy of the test driver from the test's own home, so that the INI
// it keeps beside itself is the test's.
plat::HMODULE LoadTestDriver() {
  // The folder is made first because copy_file creates no directories, and a copy already there is
  // overwritten: a test that loads the driver twice, as the HOLD_PORT_OPEN loop does, would
  // otherwise throw on its second load.
  const std::string folder = hubrix::test::CurrentHome() + "/drivers/LaterTestDriver";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/LaterTestDriver.so";
  std::filesystem::copy_file(LATER_TEST_DRIVER, path, std::filesystem::copy_options::overwrite_existing);
  return plat::LoadModule(path);
}

TEST(LaterDriver, TheSharedStateExportsReadTheLaterBlock) {
  plat::HMODULE driver = LoadTestDriver();
  ASSERT_NE(driver, nullptr) << plat::LastModuleError();
  struct Row {
    const char* name;
    int value;
  };
  // The wavelength rows have to agree with each other: 40 values starting at 360 and 10 apart end
  // at 360 + 39 * 10 = 750. Whoever changes one of them in the driver has to change the others
  // here.
  const Row rows[] = {
      {"GetWavelengthCount", 40}, {"GetStartingWavelength", 360}, {"GetEndingWavelength", 750},
      {"GetWavelengthInterval", 10}, {"GetStartingVisible", 4},  {"GetVisibleCount", 31},
      {"GetAngleCount", 1},        {"GetStatusLength", 17},      {"GetDriverRevision", 5},
      {"IsRS232Supported", 1},     {"IsUSBSupported", 0},        {"SCISupported", 1},
      {"GetReferenceCount", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto get = plat::FindExportAs<int (*)()>(driver, row.name);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(), row.value);
  }
  auto increment = plat::FindExportAs<int (*)()>(driver, "IncrementReferenceCount");
  ASSERT_NE(increment, nullptr);
  // The 0 returned is not the new count; the next line reads that back as 1.
  EXPECT_EQ(increment(), 0);
  EXPECT_EQ(plat::FindExportAs<int (*)()>(driver, "GetReferenceCount")(), 1);
  char name[32] = {};
  auto getName = plat::FindExportAs<int (*)(char*)>(driver, "GetInstrumentName");
  ASSERT_NE(getName, nullptr);
  EXPECT_EQ(getName(name), 0);
  EXPECT_STREQ(name, "LaterTestDriver");
  ASSERT_TRUE(plat::FreeModule(driver));
}

TEST(LaterDriver, PortSettingsExportsKeepTheFieldAndTheFile) {
  plat::HMODULE driver = LoadTestDriver();
  ASSERT_NE(driver, nullptr) << plat::LastModuleError();
  auto setPort = plat::FindExportAs<int (*)(const char*)>(driver, "SetPort");
  auto getPort = plat::FindExportAs<int (*)(char*)>(driver, "GetPort");
  auto setParity = plat::FindExportAs<int (*)(std::uint8_t)>(driver, "SetParity");
  ASSERT_TRUE(setPort && getPort && setParity);
  const std::string ini = hubrix::test::CurrentHome() + "/drivers/LaterTestDriver/LaterTestDriver.INI";
  // The default text tells a key that was never written from one written empty.
  auto mainKey = [&](const char* key) { return plat::profile::GetString("MAIN", key, "<missing>", ini); };
  char port[32] = {};

  // With its terminating null the name takes exactly 20 bytes, the longest that fits.
  const std::string nineteen = "/dev/serial/by-id/x";  // 19 characters fit the 20-byte field
  EXPECT_EQ(setPort(nineteen.c_str()), 0);
  EXPECT_EQ(getPort(port), 0);
  EXPECT_EQ(port, nineteen);
  EXPECT_EQ(mainKey("PORT"), nineteen);

  // Both the field and the file are read again after the refusal, since a setter that wrote either
  // one before checking the length would still return 1.
  EXPECT_EQ(setPort("/dev/serial/by-id/xy"), 1);  // 20: refused, nothing changes
  EXPECT_EQ(getPort(port), 0);
  EXPECT_EQ(port, nineteen);
  EXPECT_EQ(mainKey("PORT"), nineteen);

  // The numeric parity goes into the file as a letter: 2 becomes E.
  EXPECT_EQ(setParity(2), 0);
  EXPECT_EQ(mainKey("PARITY"), "E");
  ASSERT_TRUE(plat::FreeModule(driver));
}

TEST(LaterDriver, HoldPortOpenSettingReachesThePort) {
  plat::SetTimeScale(0.01);
  PtyPeer peer;
  ASSERT_TRUE(peer.Create("COM5"));
  // The peer answers a command ended by CR with a line ended by CR LF, the terminator that
  // TestTransact sets on the driver's port.
  peer.SetHandler(PtyPeer::LineHandler('\r', [](const std::string&) { return std::string("ok\r\n"); }));
  const std::string ini = hubrix::test::CurrentHome() + "/drivers/LaterTestDriver/LaterTestDriver.INI";
  // Each pass writes the setting, loads the module afresh and unloads it at the end, so the second
  // pass cannot run on the state of the first.
  for (const char* hold : {"0", "1"}) {
    SCOPED_TRACE(hold);
    // The folder is needed before LoadTestDriver would make it, because the INI is written ahead
    // of the load.
    std::filesystem::create_directories(hubrix::test::CurrentHome() + "/drivers/LaterTestDriver");
    ASSERT_TRUE(plat::profile::WriteString("MAIN", "HOLD_PORT_OPEN", hold, ini));
    plat::HMODULE driver = LoadTestDriver();
    ASSERT_NE(driver, nullptr) << plat::LastModuleError();
    auto transact = plat::FindExportAs<int (*)(const char*, const char*)>(driver, "TestTransact");
    ASSERT_NE(transact, nullptr);
    EXPECT_EQ(transact("COM5", "S\r"), 0);
    plat::serial::Port probe;
    // The probe stands for another user of the port: for "0" it has to get the port after the
    // transaction, for "1" it has to be refused.
    EXPECT_EQ(probe.Open("COM5"), *hold == '0');  // held only with HOLD_PORT_OPEN=1
    // Closed so that the next pass's driver finds the port free.
    probe.Close();
    ASSERT_TRUE(plat::FreeModule(driver));
  }
  plat::SetTimeScale(0);
}

TEST(LaterDriver, AnUnloadedDriverReleasesThePortItHeldOpen) {
  plat::SetTimeScale(0.01);
  PtyPeer peer;
  ASSERT_TRUE(peer.Create("COM5"));
  peer.SetHandler(PtyPeer::LineHandler('\r', [](const std::string&) { return std::string("ok\r\n"); }));
  plat::HMODULE driver = LoadTestDriver();
  ASSERT_NE(driver, nullptr) << plat::LastModuleError();
  // This export switches holding on by itself, so the test needs no INI setting.
  auto transact = plat::FindExportAs<HeldTransact>(driver, "TestHeldTransact");
  ASSERT_NE(transact, nullptr);
  char reply[32] = {};
  ASSERT_EQ(transact("COM5", "S\r", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "ok\r\n");
  plat::serial::Port probe;
  EXPECT_FALSE(probe.Open("COM5"));  // held by the driver

  ASSERT_TRUE(plat::FreeModule(driver));
  // The same probe that was refused above now succeeds, and only the unloading lies between, so it
  // is the unloading that must have closed the port.
  EXPECT_TRUE(probe.Open("COM5"));
  plat::SetTimeScale(0);
}

}  // namespace
