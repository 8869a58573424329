// The Yarrix control panel: its status page (dialog 5126) filled from the
// instrument's status words, the system status, and the profiling choice
// taken back only when the sheet ends with OK.
#include "FamilyPanelFixture.h"

#include "YarrixIds.h"
#include "exports/DriverCodes.h"

namespace {

using familytest::StatusPageTest;

class YarrixPanel : public StatusPageTest {};

const std::vector<int> kFields = {IDC_YX_CALIBRATION, IDC_YX_MODE, IDC_YX_SPECULAR, IDC_YX_UV, IDC_YX_LENS};

TEST_F(YarrixPanel, FieldsFromTheStatusWord) {
  struct Case {
    const char* word;
    std::vector<std::string> texts;  // calibration, mode, specular, UV, lens
  } const cases[] = {
      {"CRIIL", {"Calibrated", "Reflectance", "Included", "Included", "Large"}},
      {"XTEOS", {"Uncalibrated", "Transmission", "Excluded", "Excluded", "Small"}},
      {"BTIIM", {"Calibrated", "Transmission", "Included", "Included", "Error"}},
      {"C?QZ?", {"Calibrated", "Reflectance", "Error", "Error", "Error"}},
  };
  Open(IDD_YX_STATUS_PAGE);
  for (const auto& c : cases) {
    model.SetStatusOverride(c.word);
    EXPECT_TRUE(FieldsRead(kFields, c.texts)) << c.word;
    EXPECT_EQ(Field(IDC_YX_SYSTEM), "Communications Established");
  }
  model.SetSilent(true);
  EXPECT_TRUE(hubrix::test::WaitFor([] { return Field(IDC_YX_SYSTEM) == "Communications Failure"; }));
  model.SetSilent(false);  // a silent line keeps every refresh waiting
  ui->Cancel(IDD_YX_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

TEST_F(YarrixPanel, SystemStatusAndTheProfilingChoice) {
  stComm.bEmulationMode = 1;
  stComm.bCalventoEnabled = 0;
  Open(IDD_YX_STATUS_PAGE);
  EXPECT_EQ(Field(IDC_YX_SYSTEM), "Emulating Instrument");
  EXPECT_EQ(Field(IDC_YX_PROFILE), "Calvento is not installed on this computer.");
  EXPECT_EQ(Field(IDC_YX_SERIAL), "H12345");
  ui->Cancel(IDD_YX_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
  stComm.bCommunications = 0;
  Open(IDD_YX_STATUS_PAGE);
  EXPECT_EQ(Field(IDC_YX_SYSTEM), "Communications Failure");
  ui->Ok(IDD_YX_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
}

}  // namespace
