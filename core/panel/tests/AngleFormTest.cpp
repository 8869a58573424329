// The control panel with the multi-angle family's status page: the choice
// between multi-angle operation and the single-angle emulation, its
// confirmation, the status fields, one sheet at a time.
#include "PanelTestSupport.h"

#include <cstring>

namespace {

using paneltest::PanelTest;

class AngleFormTest : public PanelTest {
 protected:
  // The chosen form is lasting state that the base set-up does not reset, so it is set for each
  // test, before any panel opens.
  void SetUp() override {
    PanelTest::SetUp();
    SetStatusPageForm(kAngleStatusPage);
  }
};

// RunControlPanel runs on the test's own thread here and returns only when the sheet has closed,
// so the operator's steps are queued before the call. Refusing the confirmation does not keep the
// sheet open: the panel still ends with IDOK, but with the old mode and angle in force.
TEST_F(AngleFormTest, ModeChoiceAndItsConfirmation) {
  struct Case {
    const char* name;
    int openMode, openAngle;  // the driver's values when the panel opens
    bool clickSingle, clickMulti;
    int selectAngle;           // -1: none
    const char* message;       // the confirmation's text (null: none expected)
    int answer;
    int mode, angle;           // what the driver holds afterwards
  };
  // The third row opens in mode 1 with angle 3 and ends in mode 0 with angle 3 still, so going to
  // multi-angle leaves the chosen angle alone. In the fourth row only the list moves, from 2 to 0,
  // and that is enough to raise a confirmation.
  const Case cases[] = {
      {"to single, confirmed", 0, 0, true, false, 2, "SINGLE-angle", IDOK, 1, 2},
      {"to single, cancelled", 0, 0, true, false, 2, "SINGLE-angle", IDCANCEL, 0, 0},
      {"to multi, confirmed", 1, 3, false, true, -1, "MULTI-angle", IDOK, 0, 3},
      {"angle only, 15", 1, 2, false, false, 0, "at a 15 degree angle", IDOK, 1, 0},
      {"angle only, 110", 1, 0, false, false, 3, "at a 110 degree angle", IDOK, 1, 3},
      {"angle only, cancelled", 1, 0, false, false, 1, "at a 45 degree angle", IDCANCEL, 1, 0},
      {"nothing changed", 0, 1, false, false, -1, nullptr, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paneltest::ResetDriver();
    g_nOperationMode = c.openMode;
    g_nSelectedAngle = c.openAngle;
    if (c.clickSingle) ui->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
    if (c.clickMulti) ui->Click(IDD_STATUS_PAGE, IDC_STATUS_MULTI_ANGLE);
    if (c.selectAngle >= 0) ui->Select(IDD_STATUS_PAGE, IDC_STATUS_ANGLE_LIST, c.selectAngle);
    ui->Ok(IDD_STATUS_PAGE);
    if (c.message != nullptr) ui->AnswerMessageBox(c.message, c.answer);
    EXPECT_EQ(RunControlPanel(), IDOK);
    EXPECT_TRUE(ui->WaitIdle(0)) << ui->LogText();
    EXPECT_EQ(g_nOperationMode, c.mode);
    EXPECT_EQ(g_nSelectedAngle, c.angle);
    // The INI is not cleared between cases. The second case expects 0 and 0 where the first left 1
    // and 2, so OK must store the values in force even after a refused change.
    EXPECT_EQ(MainKey("OperationMode"), c.mode);
    EXPECT_EQ(MainKey("SelectedAngle"), c.angle);
    // ResetDriver leaves the model name, 4 angles and geometry 2 even for cases that open in mode
    // 1. "angle only, cancelled" therefore passes only if the panel itself brings these fields
    // into line with the mode.
    EXPECT_STREQ(stComm.szEmulationName, c.mode == 1 ? "Kelwyn" : paneltest::kModel);
    EXPECT_EQ(stComm.nAngleCount, c.mode == 1 ? 1 : 4);
    EXPECT_EQ(stComm.nGeometry, c.mode == 1 ? 0 : 2);
    ui->ClearLog();
  }
}

TEST_F(AngleFormTest, TheConfirmationAdvisesSavingFirst) {
  ui->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
  ui->Ok(IDD_STATUS_PAGE);
  ui->AnswerMessageBox(
      "You are about to change the driver settings to a SINGLE-angle configuration.\n\nSave any measurements",
      IDOK);
  EXPECT_EQ(RunControlPanel(), IDOK);
  EXPECT_EQ(g_nOperationMode, 1);
}

TEST_F(AngleFormTest, CancellingTheSheetChangesNothing) {
  ui->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
  ui->Select(IDD_STATUS_PAGE, IDC_STATUS_ANGLE_LIST, 2);
  ui->Cancel(IDD_STATUS_PAGE);
  EXPECT_EQ(RunControlPanel(), IDCANCEL);
  EXPECT_EQ(g_nOperationMode, 0);
  // -1 is MainKey's default for a missing key, so Cancel must not have written either key, not
  // even with its old value.
  EXPECT_EQ(MainKey("OperationMode"), -1);
  EXPECT_EQ(MainKey("SelectedAngle"), -1);
  EXPECT_STREQ(stComm.szEmulationName, paneltest::kModel);
}

TEST_F(AngleFormTest, AngleListFollowsTheLabelsAndTheMode) {
  std::strcpy(g_szAngleLabels[0], "15");  // another member of the family
  g_nSelectedAngle = 1;
  Open();
  auto* list = Page().GetDlgItem(IDC_STATUS_ANGLE_LIST);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 4);
  // \xB0 is the degree sign as a single Windows-1252 byte. The first item is not the default "20"
  // because the list takes its texts from g_szAngleLabels.
  const char* items[] = {"15\xB0", "45\xB0", "75\xB0", "110\xB0"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->GetItemText(i), items[i]);
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(Page().IsDlgButtonChecked(IDC_STATUS_MULTI_ANGLE), 1);
  EXPECT_FALSE(list->IsWindowEnabled());
  EXPECT_FALSE(Page().GetDlgItem(IDC_STATUS_EMULATION_NOTE)->IsWindowEnabled());
  EXPECT_EQ(Page().GetWindowText(), paneltest::kModel);
  ui->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
  // The click is carried out on the panel's thread, so the new state is waited for.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return list->IsWindowEnabled(); }));
  EXPECT_TRUE(Page().GetDlgItem(IDC_STATUS_EMULATION_NOTE)->IsWindowEnabled());
  ui->Click(IDD_STATUS_PAGE, IDC_STATUS_MULTI_ANGLE);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return !list->IsWindowEnabled(); }));
  ui->Cancel(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDCANCEL);
}

TEST_F(AngleFormTest, StatusFieldsOfTheFamily) {
  struct Case {
    const char* raw;
    int emulation, showEmulation;
    const char* system;
    const char* calibration;
  };
  // Characters 0 and 1 must both be '1' to read Calibrated. "Emulating Instrument" needs both
  // flags: the last row emulates with showEmulation 0 and still reads as established.
  const Case cases[] = {
      {"1100000000000000", 0, 1, "Communications Established", "Calibrated"},
      {"1000000000000000", 0, 1, "Communications Established", "Uncalibrated"},  // black calibration missing
      {"0100000000000000", 0, 1, "Communications Established", "Uncalibrated"},
      {"1110000000000000", 1, 1, "Emulating Instrument", "Calibrated"},
      {"1100000000000000", 1, 0, "Communications Established", "Calibrated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // This destroys the old Instrument, so it must follow Closed, which has joined the previous
    // turn's panel thread.
    paneltest::ResetDriver();
    paneltest::TheInstrument().rawStatus = c.raw;
    stComm.bEmulationMode = c.emulation;
    stComm.bShowEmulationStatus = c.showEmulation;
    Open();
    EXPECT_EQ(Field(IDC_STATUS_SYSTEM), c.system);
    EXPECT_EQ(Field(IDC_STATUS_CALIBRATION), c.calibration);
    EXPECT_EQ(Field(IDC_STATUS_MODE), "Reflectance");  // also with character 2 '1'
    ui->Cancel(IDD_STATUS_PAGE);
    EXPECT_EQ(Closed(), IDCANCEL);
  }
}

TEST_F(AngleFormTest, ASecondControlPanelIsRefused) {
  Open();
  const int requests = paneltest::TheInstrument().statusRequests;
  EXPECT_EQ(RunControlPanel(), -1);
  EXPECT_EQ(paneltest::TheInstrument().statusRequests, requests);  // no second page opened
  int sheets = 0;
  for (const auto& top : plat::ui::TopLevelWindows()) sheets += top.kind == plat::ui::WindowKind::Sheet;
  EXPECT_EQ(sheets, 1);
  EXPECT_TRUE(ui->LogContains("sheet 7510 \"Kelrodd\"")) << ui->LogText();  // the model name alone
  ui->Ok(IDD_STATUS_PAGE);
  EXPECT_EQ(Closed(), IDOK);
  EXPECT_EQ(g_pControlPanel, nullptr);
  // Once closed, the panel opens again.
  ui->Cancel(IDD_STATUS_PAGE);
  // This call blocks the test thread, hence the Cancel queued ahead of it.
  EXPECT_EQ(RunControlPanel(), IDCANCEL);
}

}  // namespace
