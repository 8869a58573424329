/*
 * Checks that home folders and drive paths resolve below the current test's own home, and that
 * file names are found whatever their case.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestHome.h"
#include "plat/home.h"

namespace {

TEST(Home, FollowsEnvironmentPerTest) {
  EXPECT_EQ(plat::HomeDir(), hubrix::test::CurrentHome());
  EXPECT_EQ(plat::HomeSubdir("ports"), hubrix::test::CurrentHome() + "/ports");
}

TEST(Home, MapsPathsWrittenEitherWay) {
  const std::string h = hubrix::test::CurrentHome();
  // A drive letter becomes a lower-case drive_x folder in the home, and a leading backslash
  // without a letter means drive C. Paths with a leading slash or relative ones only get their
  // separators changed.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\Program Files\\Tavrell\\Kelrodd.INI", h + "/drive_c/Program Files/Tavrell/Kelrodd.INI"},
      {"c:/a/b", h + "/drive_c/a/b"},
      {"D:", h + "/drive_d"},
      {"D:x.ini", h + "/drive_d/x.ini"},
      {"/tmp/x\\y", "/tmp/x/y"},
      {"\\Cresk\\Cresk2039.INI", h + "/drive_c/Cresk/Cresk2039.INI"},
      {"\\\\server\\share\\f", h + "/drive_c/server/share/f"},
      {"rel\\dir\\\\f", "rel/dir/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::MapPath(c.in), c.out) << c.in;
}

TEST(Home, FindsFileWithoutCase) {
  const std::string h = hubrix::test::CurrentHome();
  std::ofstream(h + "/Kelrodd.INI") << "x";
  EXPECT_EQ(plat::FindFileNoCase(h + "/KELRODD.ini"), h + "/Kelrodd.INI");
  // Without a match the path comes back as given.
  EXPECT_EQ(plat::FindFileNoCase(h + "/missing.ini"), h + "/missing.ini");
}

}  // namespace
