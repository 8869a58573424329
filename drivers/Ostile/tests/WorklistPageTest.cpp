// The Ostile control panel's Worklist page, operated by a scripted operator
// against the simulated instrument.
#include <atomic>
#include <thread>

#include <plat/ui_backend.h>

#include "OstileFixture.h"
#include "OstileIds.h"
#include "TestHome.h"
#include "res/CorePanelIds.h"
#include "res/CoreResourceIds.h"

using namespace ostiletest;

namespace {

// Runs the control panel's blocking call on a second thread while the test thread plays the
// operator, then checks what the simulated instrument logged. A typical test opens the Worklist
// page, clears the log, edits and uploads, and compares the filtered commands with an exact list.
// The panel thread writes result_, which is read only after a join. The sheet has to be closed by
// OK or Cancel before that join, because the call returns only then.
class Worklist : public Ostile {
 protected:
  void SetUp() override {
    Ostile::SetUp();
    plat::SetTimeScale(0.1);  // nothing here waits for a time-out
    model_.SetStatusLine("1101000000000000");
    driver_ = Load();
    Text t;
    ASSERT_EQ(driver_->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
    ui_->SetPatience(10000);
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own join, and destroying a thread that is still
    // joinable ends the process. Joining comes first because the panel thread uses driver_ and the
    // fixture.
    if (runner_.joinable()) runner_.join();
    Ostile::TearDown();
  }
  // Opens the control panel and its Worklist page.
  void OpenWorklist() {
    // Assigning to a thread that is still joinable would end the process, so a test that opens the
    // panel twice must call Close() in between.
    runner_ = std::thread([this] { result_ = driver_->Call("ControlPanel"); });
    ASSERT_TRUE(ui_->WaitForDialog(IDD_STATUS_PAGE));
    // Pages count from 0: the sheet opens as status, worklist, calibration, so 1 is the Worklist
    // page.
    ui_->SelectPage(IDD_STATUS_PAGE, 1);
    ASSERT_TRUE(ui_->WaitForDialog(IDD_WORKLIST_PAGE));
    ASSERT_TRUE(ui_->WaitIdle());
    // Opening asks the instrument whether it takes a work list.
    ASSERT_TRUE(model_.WaitCommands(
        [](const auto& c) { return std::find(c.begin(), c.end(), std::string("E")) != c.end(); }));
  }
  int Close() {
    ui_->Ok(IDD_WORKLIST_PAGE);
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // The work-list traffic: "E", "J\r", "H\r" and the texts.
  std::vector<std::string> WorklistTraffic() const {
    // "E", "J\r" and "H\r" must match whole, while texts vary and are known by their first letter.
    // The log's order is kept.
    std::vector<std::string> out;
    for (const auto& c : model_.Commands())
      if (c == "E" || c == "J\r" || c == "H\r" || c[0] == 'L' || c[0] == 'I') out.push_back(c);
    return out;
  }
  bool TrafficBecomes(const std::vector<std::string>& expected) {
    // The panel works on another thread, so the comparison is repeated. The whole list must match,
    // order included.
    return hubrix::test::WaitFor([&] { return WorklistTraffic() == expected; });
  }
  static std::vector<unsigned> SheetPages() {
    for (const auto& top : plat::ui::TopLevelWindows())
      if (top.kind == plat::ui::WindowKind::Sheet && top.visible) return top.pageTemplates;
    return {};
  }

  std::unique_ptr<hubrix::test::LoadedDriver> driver_;
  std::thread runner_;
  // The start value is neither IDOK nor IDCANCEL, so a call that has not returned cannot pass for
  // a closed sheet.
  std::atomic<int> result_{-100};
};

// The status page's angle list is the dialog's own ("15°" first), not built
// from the angle labels (whose first is "20").
TEST_F(Worklist, StatusPageListsTheDialogsAngles) {
  runner_ = std::thread([this] { result_ = driver_->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_STATUS_PAGE));
  ASSERT_TRUE(ui_->WaitIdle());
  std::vector<std::string> items;
  for (const auto& top : plat::ui::TopLevelWindows()) {
    if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
    auto* page = static_cast<plat::ui::PropertySheet*>(top.window)->GetActivePage();
    ASSERT_NE(page, nullptr);
    auto* list = page->GetDlgItem(IDC_STATUS_ANGLE_LIST);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItemText(i));
  }
  // \xB0 is the degree sign as a single byte. With no visible sheet the list would stay empty and
  // fail here.
  EXPECT_EQ(items, (std::vector<std::string>{"15\xB0", "45\xB0", "75\xB0", "110\xB0"}));
  ui_->Cancel(IDD_STATUS_PAGE);
  runner_.join();
  EXPECT_EQ(result_, IDCANCEL);
}

TEST_F(Worklist, OpeningAsksWhetherTheInstrumentTakesAWorklist) {
  // Set before opening, since the page asks its question as it opens.
  model_.SetWorklistCapable(false);
  OpenWorklist();
  EXPECT_TRUE(TrafficBecomes({"E", "J\r"})) << testing::PrintToString(WorklistTraffic());  // switched to it when it says no
  EXPECT_EQ(Close(), IDOK);
}

TEST_F(Worklist, NameAndRowsGoOutInOrder) {
  OpenWorklist();
  // OpenWorklist has already waited for the opening "E", so the "E" expected below is the upload's
  // own.
  model_.ClearLog();
  ui_->SetText(IDD_WORKLIST_PAGE, IDC_WORKLIST_NAME, "BATCH-7");
  ui_->SetCell(IDD_WORKLIST_PAGE, IDC_WORKLIST_GRID, 1, 1, "first");
  ui_->SetCell(IDD_WORKLIST_PAGE, IDC_WORKLIST_GRID, 1, 3, "third " + std::string(40, 'x'));
  ui_->Click(IDD_WORKLIST_PAGE, IDC_WORKLIST_UPLOAD);
  // A row's text is cut to 39 characters: "third " and 40 x make 46, of which "third " and 33 x
  // remain. The leading "I" and the CR are not counted.
  const std::string third = ("third " + std::string(40, 'x')).substr(0, 39);
  // Cell 2 was left empty and yields no "I" line.
  EXPECT_TRUE(TrafficBecomes({"E", "J\r", "LBATCH-7\r", "Ifirst\r", "I" + third + "\r", "J\r"}))
      << testing::PrintToString(WorklistTraffic());
  EXPECT_EQ(model_.Texts(), (std::vector<std::string>{"LBATCH-7\r", "Ifirst\r", "I" + third + "\r"}));
  // The box cleared: the list goes out and is then switched off.
  model_.ClearLog();
  // The name and rows are still on the page. "J\r" goes out before the texts even with the box
  // cleared; only the closing command changes.
  ui_->Check(IDD_WORKLIST_PAGE, IDC_WORKLIST_ENABLED, false);
  ui_->Click(IDD_WORKLIST_PAGE, IDC_WORKLIST_UPLOAD);
  EXPECT_TRUE(TrafficBecomes({"E", "J\r", "LBATCH-7\r", "Ifirst\r", "I" + third + "\r", "H\r"}));
  EXPECT_EQ(Close(), IDOK);
}

TEST_F(Worklist, EmptyNameWithRowsSendsNothing) {
  struct Case {
    const char* name;
    bool typeAndErase;
  };
  for (const Case c : {Case{"never typed", false}, Case{"typed and erased", true}}) {
    SCOPED_TRACE(c.name);
    OpenWorklist();
    model_.ClearLog();
    if (c.typeAndErase) {
      ui_->SetText(IDD_WORKLIST_PAGE, IDC_WORKLIST_NAME, "OLD");
      ui_->SetText(IDD_WORKLIST_PAGE, IDC_WORKLIST_NAME, "");
    }
    ui_->SetCell(IDD_WORKLIST_PAGE, IDC_WORKLIST_GRID, 1, 2, "sample");
    // The answer is arranged before the click that raises the message box.
    ui_->AnswerMessageBox("A Worklist name is required", IDOK);
    ui_->Click(IDD_WORKLIST_PAGE, IDC_WORKLIST_UPLOAD);
    ASSERT_TRUE(ui_->WaitIdle());
    EXPECT_EQ(Close(), IDOK);
    // Checked after Close() has joined the panel thread, so the panel call can add nothing more to
    // the log.
    EXPECT_TRUE(WorklistTraffic().empty()) << testing::PrintToString(WorklistTraffic());
  }
}

TEST_F(Worklist, EmptyPageSwitchesTheListOnOrOff) {
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    OpenWorklist();
    model_.ClearLog();
    if (!checked) ui_->Check(IDD_WORKLIST_PAGE, IDC_WORKLIST_ENABLED, false);
    ui_->Click(IDD_WORKLIST_PAGE, IDC_WORKLIST_UPLOAD);
    // With neither name nor rows there is no name prompt, no "E" and no text, just the one switch.
    EXPECT_TRUE(TrafficBecomes({checked ? "J\r" : "H\r"})) << testing::PrintToString(WorklistTraffic());
    EXPECT_EQ(Close(), IDOK);
  }
}

TEST_F(Worklist, SingleAngleRemovesThePageAndMultiAngleAddsItLast) {
  runner_ = std::thread([this] { result_ = driver_->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_STATUS_PAGE));
  EXPECT_EQ(SheetPages(), (std::vector<unsigned>{IDD_STATUS_PAGE, IDD_WORKLIST_PAGE, IDD_CALIBRATION_PAGE}));
  ui_->Click(IDD_STATUS_PAGE, IDC_STATUS_SINGLE_ANGLE);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(hubrix::test::WaitFor(
      [] { return SheetPages() == std::vector<unsigned>{IDD_STATUS_PAGE, IDD_CALIBRATION_PAGE}; }));
  ui_->Click(IDD_STATUS_PAGE, IDC_STATUS_MULTI_ANGLE);
  ASSERT_TRUE(ui_->WaitIdle());
  // The page returns at the end, not in its old second place.
  EXPECT_TRUE(hubrix::test::WaitFor([] {
    return SheetPages() == std::vector<unsigned>{IDD_STATUS_PAGE, IDD_CALIBRATION_PAGE, IDD_WORKLIST_PAGE};
  }));
  ui_->Cancel(IDD_STATUS_PAGE);
  runner_.join();
  EXPECT_EQ(result_, IDCANCEL);
}

}  // namespace
