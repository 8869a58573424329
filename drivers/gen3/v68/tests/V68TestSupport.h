// What the 6.8 drivers' tests share: the exports every 6.8 driver module
// carries (the first generation's set without PerformMeasurement_1 and
// three translation hooks, with the later generations' additions), and the
// check of emulation's canned measurements.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "V68Protocol.h"

#include "DriverExportNames.h"

namespace hubrix::test {

inline std::vector<std::string> V68ExportNames() {
  static const char* const kRemoved[] = {"PerformMeasurement_1", "InstrumentInitTranslation",
                                         "InstrumentExitTranslation", "InstrumentEditTranslation"};
  static const char* const kAdded[] = {
      "GetDigitalSignature",  "GlossSupported",
      "SCISCESupported",      "IsProfiled",
      "IsConfiguredToProfile", "PerformMeasurement_SCI_SCE",
      "PerformTriggerMeasurement", "PerformTriggerMeasurement_SCI_SCE",
      "PerformGlossMeasurement", "PerformRemoteGlossMeasurement",
      "UnsolicitedCallback",  "DisableEmbeddedCalvento",
      "EnableEmbeddedCalvento", "GetEmbeddedProfile",
      "IsEmbeddedCalventoEnabled", "IsEmbeddedCalventoSupported",
      "IsEmbeddedProfileExpired", "ResetEmbeddedCalventoExpiration",
      "SendEmbeddedProfile",  "SetEmbeddedProfileDaysToExpiration",
  };
  std::vector<std::string> names;
  for (const char* name : kDriverExportNames) {
    bool removed = false;
    for (const char* r : kRemoved) removed = removed || std::string(name) == r;
    if (!removed) names.push_back(name);
  }
  names.insert(names.end(), std::begin(kAdded), std::end(kAdded));
  return names;
}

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
