/*
 * Installs the per-test home listener, then runs all the tests.
 */
#include <gtest/gtest.h>

namespace hubrix::test {
void InstallHomePerTest();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hubrix::test::InstallHomePerTest();
  return RUN_ALL_TESTS();
}
