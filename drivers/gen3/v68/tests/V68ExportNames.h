// The exports every 6.8 driver module carries: the first generation's set
// without PerformMeasurement_1 and three translation hooks, with the later
// generations' additions.  For the drivers' tests.
#pragma once
#include <string>
#include <vector>

#include "DriverExportNames.h"

namespace hubrix::test {

// Filters kDriverExportNames through kRemoved, keeping its order, then appends kAdded, and returns
// a new vector on each call. The result is not sorted or deduplicated, so a name in kAdded that
// the base list also holds would appear twice.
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
    // The std::string makes == compare characters; two const char* would compare addresses, which
    // can differ for equal names. A kRemoved entry that matches no base name has no effect and
    // raises no error.
    for (const char* r : kRemoved) removed = removed || std::string(name) == r;
    if (!removed) names.push_back(name);
  }
  // Appended after the filter, so kRemoved does not apply to these names.
  names.insert(names.end(), std::begin(kAdded), std::end(kAdded));
  return names;
}

}  // namespace hubrix::test
