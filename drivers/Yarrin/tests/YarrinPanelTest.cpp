// The Yarrin control panel: its status page (dialog 8006, no UV field)
// filled from the instrument's status words, and the system status.
#include "FamilyPanelFixture.h"

#include "YarrinIds.h"
#include "exports/DriverCodes.h"

namespace {

class YarrinPanel : public familytest::StatusPageTest {
 protected:
  YarrinPanel() : StatusPageTest(hubrix::sim::YarrixModel::Variant::kYarrin) {}
};

const std::vector<int> kFields = {IDC_YN_CALIBRATION, IDC_YN_MODE, IDC_YN_SPECULAR, IDC_YN_LENS};

TEST_F(YarrinPanel, FieldsFromTheStatusWord) {
  struct Case {
    const char* word;
    std::vector<std::string> texts;  // calibration, mode, specular, lens
  } const cases[] = {
      {"CRIIL", {"Calibrated", "Reflectance", "Included", "Large"}},
      {"DREOS", {"Calibrated", "Reflectance", "Excluded", "Small"}},
      {"XTIIM", {"Uncalibrated", "Transmission", "Included", "Error"}},
      {"B?Q??", {"Calibrated", "Reflectance", "Error", "Error"}},
  };
  Open(IDD_YN_STATUS_PAGE);
  for (const auto& c : cases) {
    model.SetStatusOverride(c.word);
    EXPECT_TRUE(FieldsRead(kFields, c.texts)) << c.word;
    EXPECT_EQ(Field(IDC_YN_SYSTEM), "Communications Established");
  }
  ui->Cancel(IDD_YN_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

TEST_F(YarrinPanel, EmulatingNeedsBothFlags) {
  struct Case {
    int emulation, show;
    const char* system;
  } const cases[] = {
      {1, 1, "Emulating Instrument"},
      {0, 1, "Communications Established"},
      {1, 0, "Communications Established"},  // the line answers: no emulation
  };
  for (const auto& c : cases) {
    stComm.bEmulationMode = c.emulation;
    stComm.bShowEmulationStatus = c.show;
    Open(IDD_YN_STATUS_PAGE);
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return Field(IDC_YN_SYSTEM) == c.system; })) << Field(IDC_YN_SYSTEM);
    ui->Cancel(IDD_YN_STATUS_PAGE);
    EXPECT_EQ(Closed(), IDCANCEL);
  }
}

}  // namespace
