// The Brantle control panel: its status page (dialog 7510) filled from the
// instrument's status words, lens and aperture always large.
#include "FamilyPanelFixture.h"

#include "BrantleIds.h"
#include "exports/DriverCodes.h"

namespace {

// Checks which texts the status page shows for given status words. Both tests open the page on the
// simulated instrument, read its fields by control id, then cancel it and expect IDCANCEL.
// Anything the page takes from stComm, such as the emulation flag, is set before the opening.
class BrantlePanel : public familytest::StatusPageTest {
 protected:
  BrantlePanel() : StatusPageTest(hubrix::sim::YarrixModel::Variant::kBrantle) {}
};

// The order is that of the texts in each case below, which are compared position by position.
const std::vector<int> kFields = {IDC_BR_CALIBRATION, IDC_BR_MODE, IDC_BR_SPECULAR,
                                  IDC_BR_UV,          IDC_BR_LENS, IDC_BR_APERTURE};

TEST_F(BrantlePanel, FieldsFromTheStatusWord) {
  struct Case {
    const char* word;
    std::vector<std::string> texts;  // calibration, mode, specular, UV, lens, aperture
  } const cases[] = {
      {"CRIIL", {"Calibrated", "Reflectance", "Included", "Included", "Large", "Large"}},
      {"XTEOS", {"Uncalibrated", "Transmission", "Excluded", "Excluded", "Large", "Large"}},
      {"CRIEL", {"Calibrated", "Reflectance", "Included", "Excluded", "Large", "Large"}},
      {"C?Q??", {"Calibrated", "Reflectance", "Error", "Error", "Large", "Large"}},
  };
  Open(IDD_BR_STATUS_PAGE);
  for (const auto& c : cases) {
    model.SetStatusOverride(c.word);
    EXPECT_TRUE(FieldsRead(kFields, c.texts)) << c.word;
    EXPECT_EQ(Field(IDC_BR_SYSTEM), "Communications Established");
  }
  ui->Cancel(IDD_BR_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

TEST_F(BrantlePanel, EmulationShowsWhateverTheStatus) {
  stComm.bEmulationMode = 1;
  Open(IDD_BR_STATUS_PAGE);
  EXPECT_EQ(Field(IDC_BR_SYSTEM), "Emulating Instrument");
  EXPECT_EQ(Field(IDC_BR_SERIAL), "H00000");
  ui->Cancel(IDD_BR_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

}  // namespace
