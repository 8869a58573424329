// The Yarrin control panel: its status page (dialog 8006, no UV field)
// filled from the instrument's status words, and the system status.
#include "FamilyPanelFixture.h"

#include <atomic>
#include <new>

#include "YarrinIds.h"
#include "exports/DriverCodes.h"

namespace {

// Armed, the next allocation of a control panel sheet finds no memory.
std::atomic<bool> g_bNoMemoryForTheSheet{false};

}  // namespace

// The program's allocation without exceptions: the sheet's may be refused.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size == sizeof(CControlPanel) && g_bNoMemoryForTheSheet.exchange(false)) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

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

TEST_F(YarrinPanel, NoMemoryForTheSheetIsSaid) {
  ui->AnswerMessageBox("Failed to allocate memory for the control panel.", IDOK);
  g_bNoMemoryForTheSheet = true;
  EXPECT_EQ(RunControlPanel(), -1);
  EXPECT_FALSE(g_bNoMemoryForTheSheet);  // the sheet's allocation was the one refused
  EXPECT_TRUE(ui->WaitIdle());
  // Nothing stays taken: the next call shows the sheet.
  Open(IDD_YN_STATUS_PAGE);
  ui->Cancel(IDD_YN_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

}  // namespace
