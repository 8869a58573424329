// A test driver that carries the two optional routines the export set finds
// by name in its own library, and lets the test reach its state block.
#include <cstring>
#include <memory>
#include <string>

#include "TestInstrument.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/CalibrationExpiry.h"
#include "exports/LightLevelTest.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(kTestModel);

HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE()

// The operator's entry: a serial number in lower case, counted.
static int g_nEntries = 0;
HUBRIX_EXPORT int EnterSerialNumber() {
  ++g_nEntries;
  std::strcpy(stComm.szSerialNumber, "ab1234");
  return 0;
}

HUBRIX_EXPORT InstrumentDescriptor* ExportsTest_Descriptor() { return &stComm; }
HUBRIX_EXPORT int ExportsTest_Entries() { return g_nEntries; }
HUBRIX_EXPORT void ExportsTest_SetReadHeadResult(int result) { g_nTestReadHeadResult = result; }
HUBRIX_EXPORT int ExportsTest_HasCalibrationDate() { return CCalibrationExpiry().ReadDate().has_value() ? 1 : 0; }
HUBRIX_EXPORT int ExportsTest_ClearCalibrationDate() { return CCalibrationExpiry().ClearDate(); }
HUBRIX_EXPORT void ExportsTest_SetReadHeadText(const char* text) { g_szTestReadHeadText = text; }
// Fills the light-level lists with `channels` failed channels of long names.
HUBRIX_EXPORT void ExportsTest_FillLightLevels(int channels) {
  auto group = std::make_unique<CLightLevelGroup>();
  for (int i = 0; i < channels; ++i) {
    auto c = std::make_unique<CChannelResult>();
    c->analyzer = "analyzer " + std::to_string(i) + std::string(200, 'a');
    c->lamp = "lamp";
    c->channel = "channel";
    c->nValues[2] = 100;
    c->bFailed = 1;
    group->channels.push_back(std::move(c));
  }
  g_lightLevelTest.Groups().push_back(std::move(group));
}
HUBRIX_EXPORT void ExportsTest_SetReadHeadValues(int count) { g_nTestReadHeadValues = count; }
HUBRIX_EXPORT void ExportsTest_LimitMeasurements() {
  CCalibrationExpiry().SetMeasurementLimitEnabled(1);
  CCalibrationExpiry().WriteMeasurementCount(0);
}
HUBRIX_EXPORT int ExportsTest_MeasurementCount() { return CCalibrationExpiry().ReadMeasurementCount(); }
