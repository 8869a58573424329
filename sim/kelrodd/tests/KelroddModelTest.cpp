#include <gtest/gtest.h>

#include "KelroddModel.h"

namespace {

using hubrix::sim::KelroddModel;

TEST(KelroddModelText, MeasureCommandFollowsTheVersion) {
  EXPECT_EQ(KelroddModel::MeasureCommandFor("M0.0.33-A"), "M");
  EXPECT_EQ(KelroddModel::MeasureCommandFor("M0.0.31-A"), "1\r");
}

}  // namespace
