// What the 6.8 drivers' tests share: the check of emulation's canned
// measurements.  (The export set's names: Gen3ExportNames.h.)
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "V68Protocol.h"


namespace hubrix::test {

// Twelve measurements through `measure` (its result, the 40 values): the
// canned replies 0 to 10, then 0 again.
inline void ExpectCannedCycle(const std::function<int(double*)>& measure) {
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    double data[40] = {};
    ASSERT_EQ(measure(data), 0);
    double expected[40];
    ASSERT_EQ(hubrix::v68::ParseMeasurement(hubrix::v68::CannedMeasurement(i % 11), expected), 0);
    EXPECT_TRUE(std::equal(std::begin(data), std::end(data), std::begin(expected)));
  }
}

}  // namespace hubrix::test
