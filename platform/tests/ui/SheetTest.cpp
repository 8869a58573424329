// Property sheets: activation order, kill-active validation, OK and Cancel
// on every page, pages added and removed while open, timers on a page.
#include <atomic>
#include <chrono>
#include <thread>

#include "TestHome.h"
#include "UiTestSupport.h"

using namespace plat::ui;
using uitest::UiTest;

namespace {

using Trace = std::vector<std::string>;

// A page that writes its life into a trace.
class TracingPage : public PropertyPage {
 public:
  TracingPage(unsigned id, Trace& trace) : PropertyPage(id), trace_(trace) {}
  bool OnInitDialog() override {
    Note("init");
    return PropertyPage::OnInitDialog();
  }
  bool OnSetActive() override {
    Note("set");
    return PropertyPage::OnSetActive();
  }
  bool OnKillActive() override {
    Note("kill");
    return PropertyPage::OnKillActive();
  }
  void OnOK() override { Note("ok"); }
  void OnCancel() override { Note("cancel"); }
  void OnDestroy() override { Note("destroy"); }

 protected:
  void Note(const char* what) { trace_.push_back(std::string(what) + " " + std::to_string(TemplateId())); }
  Trace& trace_;
};

// The status page: a 5000 ms refresh timer, mode radio buttons that remove
// or bring back a third page.
class StatusPage : public TracingPage {
 public:
  StatusPage(Trace& t, PropertyPage* worklist = nullptr) : TracingPage(7510, t), worklist_(worklist) {}
  std::atomic<int> ticks{0};
  std::atomic<bool> timerOnInit{false};
  std::vector<std::thread::id> tickThreads;
  bool OnInitDialog() override {
    TracingPage::OnInitDialog();
    CheckRadioButton(1041, 1042, 1041);
    timerOnInit = SetTimer(1000, 5000) != 0;
    if (!timerOnInit) MessageBoxById(138);
    return true;
  }
  void OnTimer(std::uintptr_t id) override {
    if (id != 1000) return;
    tickThreads.push_back(std::this_thread::get_id());
    SetDlgItemText(1023, "Refresh " + std::to_string(++ticks));
  }
  void OnDestroy() override {
    KillTimer(1000);
    TracingPage::OnDestroy();
  }
  bool OnCommand(int id, int code) override {
    if (code == kBnClicked && worklist_ != nullptr) {
      if (id == 1042 && Sheet()->GetPageIndex(worklist_) >= 0) Sheet()->RemovePage(worklist_);
      if (id == 1041 && Sheet()->GetPageIndex(worklist_) < 0) Sheet()->AddPage(worklist_);
    }
    return TracingPage::OnCommand(id, code);
  }

 private:
  PropertyPage* worklist_;
};

// The calibration page: leaving it with the time limit ticked and 0:00 is refused.
class CalibrationPage : public TracingPage {
 public:
  explicit CalibrationPage(Trace& t) : TracingPage(107, t) {}
  int timeFlag = 0, hours = 4, minutes = 0, measurements = 250, measureFlag = 0;
  void DoDataExchange(DataExchange& dx) override {
    DDX_Check(dx, 1112, timeFlag);
    DDX_Text(dx, 10240, hours);
    DDX_Text(dx, 10242, minutes);
    DDX_Check(dx, 1113, measureFlag);
    DDX_Text(dx, 10241, measurements);
  }
  bool OnKillActive() override {
    Note("kill");
    if (!UpdateData(true)) return false;
    if (timeFlag && hours == 0 && minutes == 0) {
      MessageBoxById(9046);
      GotoDlgCtrl(10240);
      return false;
    }
    return true;
  }
};

// The control panel of the tests: the status page and the calibration page.
struct TwoPages {
  Trace trace;
  StatusPage status{trace};
  CalibrationPage calibration{trace};
  PropertySheet sheet;
  explicit TwoPages(const char* caption) : sheet(caption) {
    sheet.AddPage(&status);
    sheet.AddPage(&calibration);
  }
};

TEST_F(UiTest, PagesActivateInOrderAndOKReachesEveryCreatedPage) {
  TwoPages panel("Properties");
  auto& [trace, status, calibration, sheet] = panel;
  sheet.SetTitle("Kelrodd", kPshPropTitle);
  sheet.flags() |= kPshNoApplyNow;
  ui->SelectPage(7510, 1);
  ui->SetText(107, 10240, "8");
  ui->SelectPage(107, 0);
  ui->Ok(7510);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(trace, (Trace{"init 7510", "set 7510", "kill 7510", "init 107", "set 107", "kill 107", "set 7510",
                          "kill 7510", "ok 7510", "ok 107", "destroy 7510", "destroy 107"}));
  EXPECT_EQ(calibration.hours, 8);
  EXPECT_TRUE(status.timerOnInit);
  EXPECT_TRUE(ui->LogContains("show sheet 7510 \"Kelrodd Properties\""));
  EXPECT_TRUE(ui->LogContains("page 107 \"Calibration\""));
  EXPECT_FALSE(sheet.IsWindow());
}

TEST_F(UiTest, OKAndCancelWorkFromEveryPage) {
  struct Case {
    int page;      // active when the button is pressed
    bool ok;
    std::intptr_t result;
    Trace tail;    // the end of the trace
  };
  const Case cases[] = {
      {0, true, IDOK, {"kill 7510", "ok 7510", "destroy 7510"}},
      {1, true, IDOK, {"kill 107", "ok 7510", "ok 107", "destroy 7510", "destroy 107"}},
      {0, false, IDCANCEL, {"cancel 7510", "destroy 7510"}},
      {1, false, IDCANCEL, {"cancel 7510", "cancel 107", "destroy 7510", "destroy 107"}},
  };
  for (const auto& c : cases) {
    TwoPages panel("Kelrodd");
    auto& [trace, status, calibration, sheet] = panel;
    if (c.page == 1) ui->SelectPage("Kelrodd", 1);
    if (c.ok) ui->Ok("Kelrodd");
    else ui->Cancel("Kelrodd");
    EXPECT_EQ(sheet.DoModal(), c.result) << c.page << c.ok;
    ASSERT_GE(trace.size(), c.tail.size());
    EXPECT_EQ(Trace(trace.end() - static_cast<long>(c.tail.size()), trace.end()), c.tail) << c.page << c.ok;
  }
}

TEST_F(UiTest, KillActiveRefusalKeepsThePage) {
  TwoPages panel("Kelrodd");
  auto& [trace, status, calibration, sheet] = panel;
  ui->SelectPage(7510, 1);
  ui->Click(107, 1112);
  ui->SetText(107, 10240, "0");
  ui->SetText(107, 10242, "0");
  ui->SelectPage(107, 0);  // refused
  ui->AnswerMessageBox("cannot be 0:00", IDOK);
  ui->Ok(107);             // refused as well: OK validates the active page first
  ui->AnswerMessageBox("cannot be 0:00", IDOK);
  ui->SetText(107, 10242, "30");  // still on page 107
  ui->Ok(107);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(calibration.timeFlag, 1);
  EXPECT_EQ(calibration.minutes, 30);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ok 107"), 1);
  EXPECT_TRUE(ui->LogContains("select page 0 (refused: the page stays)"));
  EXPECT_EQ(ui->Pending(), 0u);
}

TEST_F(UiTest, PagesAddedAndRemovedWhileTheSheetIsOpen) {
  Trace trace;
  TracingPage worklist(1295, trace);
  StatusPage status(trace, &worklist);
  CalibrationPage calibration(trace);
  PropertySheet sheet("Ostile");
  sheet.AddPage(&status);
  sheet.AddPage(&worklist);
  sheet.AddPage(&calibration);
  ui->SelectPage("Ostile", 1);  // the worklist page is created
  ui->SelectPage("Ostile", 0);
  ui->Click(7510, 1042);        // single-angle: the worklist page goes
  ui->SelectPage("Ostile", 1);  // now the calibration page
  ui->SetText(107, 10241, "300");
  ui->SelectPage("Ostile", 0);
  ui->Click(7510, 1041);        // multi-angle: it comes back as the last page
  ui->Ok("Ostile");
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_EQ(sheet.GetPageCount(), 3);
  EXPECT_EQ(sheet.GetPage(0), &status);
  EXPECT_EQ(sheet.GetPage(1), &calibration);
  EXPECT_EQ(sheet.GetPage(2), &worklist);
  EXPECT_EQ(calibration.measurements, 300);
  // The removed page's window went when it was removed; back in the sheet it
  // was never shown again, so OK did not reach it.
  auto destroyed = std::find(trace.begin(), trace.end(), "destroy 1295");
  auto removal = std::find(trace.begin(), trace.end(), "init 107");
  EXPECT_LT(destroyed, removal);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ok 1295"), 0);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ok 107"), 1);
}

TEST_F(UiTest, RemovingTheActivePageActivatesItsNeighbour) {
  // A page that takes itself out of the sheet as soon as it becomes active.
  struct SelfRemoving : TracingPage {
    using TracingPage::TracingPage;
    bool OnSetActive() override {
      TracingPage::OnSetActive();
      PostToThread(CurrentQueue(), [this] { Sheet()->RemovePage(this); });
      return true;
    }
  };
  Trace trace;
  TracingPage a(7510, trace), c(1295, trace);
  SelfRemoving b(107, trace);
  PropertySheet sheet("Three");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  sheet.AddPage(&c);
  ui->SelectPage("Three", 1);
  ui->Ok("Three");
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(sheet.GetPageCount(), 2);
  auto at = [&](const char* s) { return std::find(trace.begin(), trace.end(), s) - trace.begin(); };
  // The neighbour is activated without asking the page that leaves, which
  // is then destroyed; OK goes to the new active page.
  EXPECT_LT(at("set 107"), at("set 1295"));
  EXPECT_LT(at("set 1295"), at("destroy 107"));
  EXPECT_LT(at("destroy 107"), at("kill 1295"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "kill 107"), 0);  // the leaving page is not asked
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ok 1295"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "ok 107"), 0);
}

TEST_F(UiTest, APageTimerFiresOnTheSheetsThreadUnderTheTimeScale) {
  plat::SetTimeScale(0.01);
  TwoPages panel("Kelrodd");
  auto& [trace, status, calibration, sheet] = panel;
  std::intptr_t result = 0;
  std::thread::id sheetThread;
  auto start = std::chrono::steady_clock::now();
  std::thread runner([&] {
    sheetThread = std::this_thread::get_id();
    result = sheet.DoModal();
  });
  ASSERT_TRUE(ui->WaitForDialog(7510));
  // Two refreshes of a 5000 ms timer take 100 ms of real time at scale 0.01.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return status.ticks >= 2; }, 4000));
  ui->Ok(7510);
  runner.join();
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, IDOK);
  EXPECT_LT(elapsed, std::chrono::milliseconds(9000));  // unscaled: 10 s for the two ticks alone
  ASSERT_GE(status.tickThreads.size(), 2u);
  for (auto& id : status.tickThreads) EXPECT_EQ(id, sheetThread);
  EXPECT_TRUE(ui->LogContains("control 1023 text \"Refresh 2\""));
}

TEST_F(UiTest, AModalSheetWaitsInTheKernel) {
  // A sheet that waits half a second for its operator uses (almost) no CPU.
  plat::SetTimeScale(0.02);
  Trace trace;
  struct CpuPage : StatusPage {
    using StatusPage::StatusPage;
    double cpuMs = -1;
    void OnOK() override {
      cpuMs = uitest::ThreadCpuMs();
    }
  } page(trace);
  PropertySheet sheet("Idle");
  sheet.AddPage(&page);
  std::intptr_t result = 0;
  std::thread runner([&] { result = sheet.DoModal(); });
  ASSERT_TRUE(ui->WaitForDialog("Idle"));
  // Five ticks of its 5000 ms timer at scale 0.02: half a second between them.
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return page.ticks >= 5; }, 5000));
  ui->Ok("Idle");
  runner.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_GE(page.cpuMs, 0);
  EXPECT_LT(page.cpuMs, 100);
}

// The framework's pattern: the pages are members of the sheet's own class,
// so they go before the sheet does.
class ControlPanel : public PropertySheet {
 public:
  Trace trace;
  StatusPage status{trace};
  CalibrationPage calibration{trace};
  ControlPanel() : PropertySheet("Properties") {
    SetTitle("Kelrodd");
    flags() |= kPshNoApplyNow;
    flags() &= ~kPshHasHelp;
    AddPage(&status);
    AddPage(&calibration);
  }
};

TEST_F(UiTest, ASheetClassWithItsPagesAsMembers) {
  auto panel = std::make_unique<ControlPanel>();
  ui->Click("Kelrodd", 1042);
  ui->Ok("Kelrodd");
  EXPECT_EQ(panel->DoModal(), IDOK);
  EXPECT_TRUE(ui->LogContains("operator: click 1042 in sheet 7510 \"Kelrodd\""));
  EXPECT_FALSE(panel->status.IsWindow());
  EXPECT_EQ(panel->GetPageCount(), 2);
  panel.reset();  // members first, then the sheet: nothing dangles
  // A second run of the same sheet starts from the first page again.
  ControlPanel again;
  ui->SelectPage("Kelrodd", 1);
  ui->Cancel("Kelrodd");
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  ui->Ok("Kelrodd");
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(std::count(again.trace.begin(), again.trace.end(), "init 7510"), 2);
}

TEST_F(UiTest, ASheetWithoutPagesOrWithABrokenPageIsRefused) {
  PropertySheet empty("Nothing");
  EXPECT_EQ(empty.DoModal(), -1);
  PropertyPage missing(4711);
  PropertySheet broken("Broken");
  broken.AddPage(&missing);
  EXPECT_EQ(broken.DoModal(), -1);
  EXPECT_NE(LastUiError().find("4711"), std::string::npos);
  EXPECT_FALSE(ui->LogContains("show"));
}

}  // namespace
