// CTVRegistry: the area and item tables, the split between the read and the
// write key of the spectrophotometer area, and missing keys.
#include <gtest/gtest.h>
#include <plat/registry.h>

#include <cstring>
#include <string>

#include "hubrix/TVRegistry.h"

namespace {

using plat::reg::Key;
using plat::reg::Root;

// Checks CTVRegistry by planting registry values, calling it with area and item numbers, and
// reading the registry back directly. Read and ValueOf take separate routes on purpose: Read goes
// through the class, ValueOf straight to a named key, which is how a write to a different key than
// the one read is noticed. The tests for missing keys need a registry in which these paths don't
// exist yet.
constexpr const char* kSpectros = "Software\\Tavrell\\Spectrophotometers";
constexpr const char* kCommonSpectros = "Software\\Tavrell\\Common Files\\Spectrophotometers";
constexpr const char* kDispensers = "Software\\Tavrell\\Dispensers";

// Creates the key if needed, which SetRegistryInfo doesn't do, so tests use this to set the stage.
void SetValue(const char* path, const char* name, const std::string& value) {
  Key key;
  ASSERT_EQ(key.Create(Root::LocalMachine, path), plat::reg::kOk);
  ASSERT_EQ(key.SetString(name, value), plat::reg::kOk);
}

std::string ValueOf(const char* path, const char* name) {
  Key key;
  std::string text;
  if (key.Open(Root::LocalMachine, path) != plat::reg::kOk) return "<no key>";
  if (key.QueryString(name, text) != plat::reg::kOk) return "<no value>";
  return text;
}

std::string Read(int area, int item) {
  char buffer[513];
  // Filling with 'x' shows whether the call ended the text itself: an empty result needs a NUL
  // written at the first byte. The 513 bytes are 512 for the text and one for the NUL.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(CTVRegistry().GetRegistryInfo(area, item, buffer), 0);
  return buffer;
}

struct Case {
  int area, item;
  const char* readKey;
  const char* writeKey;
  const char* value;  // "" for the default value
};

// Area 0 reads one key and writes another; area 1 uses one key for both. An item without a name in
// the area, such as 0/9 or 1/-1, falls back to the default value. Items 2 to 4 belong to area 1,
// items 0, 1 and 5 to area 0.
const Case kCases[] = {
    {0, 0, kSpectros, kCommonSpectros, "Active"},
    {0, 1, kSpectros, kCommonSpectros, "DriverPath"},
    {0, 5, kSpectros, kCommonSpectros, "CorFileName"},
    {0, 9, kSpectros, kCommonSpectros, ""},
    {1, 2, kDispensers, kDispensers, "DispenserPort"},
    {1, 3, kDispensers, kDispensers, "FilePath"},
    {1, 4, kDispensers, kDispensers, "ForFileName"},
    {1, -1, kDispensers, kDispensers, ""},
    {7, 0, "", "", "Active"},
};

TEST(TVRegistryTest, ReadsAndWritesPerTheAreaAndItemTables) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.area) + "/" + std::to_string(c.item));
    // The planted text contains the value's name, so a lookup of the wrong value shows up as a
    // different text.
    SetValue(c.readKey, c.value, std::string("read ") + c.value);
    EXPECT_EQ(Read(c.area, c.item), std::string("read ") + c.value);
    if (std::strcmp(c.readKey, c.writeKey) != 0) {
      // A write to a missing key is dropped, so a separate write key must exist first. Where both
      // keys are the same, SetValue has already made it.
      ASSERT_EQ(Key().Create(Root::LocalMachine, c.writeKey), plat::reg::kOk);
    }
    EXPECT_EQ(CTVRegistry().SetRegistryInfo(c.area, c.item, "written"), 0);
    EXPECT_EQ(ValueOf(c.writeKey, c.value), "written");
  }
}

TEST(TVRegistryTest, ActiveIsWrittenUnderCommonFilesAndStillReadFromTheSpectroKey) {
  SetValue(kSpectros, "Active", "Kelrodd");
  ASSERT_EQ(Key().Create(Root::LocalMachine, kCommonSpectros), plat::reg::kOk);
  EXPECT_EQ(CTVRegistry().SetRegistryInfo(0, 0, "Kelruna"), 0);
  EXPECT_EQ(ValueOf(kCommonSpectros, "Active"), "Kelruna");
  // The new name went to the other key, so a read after a write returns the old one: Kelrodd, not
  // Kelruna.
  EXPECT_EQ(Read(0, 0), "Kelrodd");
}

TEST(TVRegistryTest, MissingKeyOrValueGivesAnEmptyText) {
  // Read also checks for a return of 0, so missing data is reported through the empty text and not
  // through the result.
  EXPECT_EQ(Read(0, 1), "");
  EXPECT_EQ(Read(1, 2), "");
  SetValue(kSpectros, "Active", "Kelrodd");
  EXPECT_EQ(Read(0, 1), "") << "the key exists, the value does not";
}

TEST(TVRegistryTest, WritingToAMissingKeyDoesNothing) {
  // The result is 0 although nothing is stored; a caller can't learn from it that the write was
  // dropped.
  EXPECT_EQ(CTVRegistry().SetRegistryInfo(0, 0, "Kelrodd"), 0);
  EXPECT_EQ(CTVRegistry().SetRegistryInfo(1, 2, "COM2"), 0);
  EXPECT_FALSE(plat::reg::KeyExists(Root::LocalMachine, kCommonSpectros));
  EXPECT_FALSE(plat::reg::KeyExists(Root::LocalMachine, kDispensers));
}

TEST(TVRegistryTest, ValueLengthBoundary) {
  // 512 bytes fit (with the NUL after them), 513 do not.
  SetValue(kSpectros, "DriverPath", std::string(512, 'p'));
  EXPECT_EQ(Read(0, 1), std::string(512, 'p'));
  SetValue(kSpectros, "DriverPath", std::string(513, 'p'));
  // A text one byte too long comes back empty, not cut to 512 bytes.
  EXPECT_EQ(Read(0, 1), "");
}

}  // namespace
