// The per-thread message queue: posting, closures across threads, timers
// on the owner thread, waits that block, the user-interface thread.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TestHome.h"
#include "ThreadCost.h"
#include "UiTestSupport.h"

using namespace plat::ui;
using uitest::UiTest;

namespace {

// A frame whose timers count their ticks and note the thread they ran on.
class TickFrame : public FrameWindow {
 public:
  std::mutex m;
  std::map<std::uintptr_t, int> ticks;
  std::vector<std::thread::id> threads;
  void OnTimer(std::uintptr_t id) override {
    std::lock_guard<std::mutex> g(m);
    ++ticks[id];
    threads.push_back(std::this_thread::get_id());
  }
  int Ticks(std::uintptr_t id) {
    std::lock_guard<std::mutex> g(m);
    return ticks[id];
  }
};

TEST_F(UiTest, ClosuresRunOnTheThreadWhoseQueueTheyWerePostedTo) {
  UiThread t;
  std::thread::id uiThread;
  ASSERT_TRUE(t.Start([&] {
    uiThread = std::this_thread::get_id();
    return true;
  }));
  std::thread::id ranOn;
  ASSERT_TRUE(t.Call([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  std::atomic<int> order{0};
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(t.Post([&, i] { seen.push_back(i); ++order; }));
  ASSERT_TRUE(t.Call([] {}));  // runs after the five
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));

  QueueId gone = t.Queue();
  t.Quit();
  ASSERT_TRUE(t.Join(5000));
  EXPECT_FALSE(PostToThread(gone, [] {}));
  EXPECT_FALSE(CallOnThread(gone, [] {}));
  // On the caller's own queue a call runs at once.
  bool ran = false;
  EXPECT_TRUE(CallOnThread(CurrentQueue(), [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(UiTest, ACallThatTheTargetNeverRunsComesBackWhenItsThreadEnds) {
  UiThread t;
  ASSERT_TRUE(t.Start(nullptr));
  std::atomic<bool> release{false};
  // The thread is busy in a closure, then quits: the second call never runs.
  ASSERT_TRUE(t.Post([&] {
    hubrix::test::WaitFor([&] { return release.load(); }, 5000);
    PostQuitMessage();
  }));
  std::atomic<int> result{-1};
  std::thread caller([&] { result = CallOnThread(t.Queue(), [] {}) ? 1 : 0; });
  release = true;
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(t.Join(5000));
}

TEST_F(UiTest, TimersAreDeliveredOnTheOwnerThreadAndStopWhenKilled) {
  plat::SetTimeScale(0.01);
  UiThread t;
  TickFrame frame;
  std::thread::id uiThread;
  ASSERT_TRUE(t.Start([&] {
    uiThread = std::this_thread::get_id();
    if (!frame.Create("Ticks", WS_OVERLAPPEDWINDOW)) return false;
    return frame.SetTimer(1, 1000) == 1 && frame.SetTimer(2, 1000) == 2;
  }));
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return frame.Ticks(1) >= 3; }, 5000));
  ASSERT_TRUE(t.Call([&] { EXPECT_TRUE(frame.KillTimer(1)); }));
  int killedAt = frame.Ticks(1);
  int other = frame.Ticks(2);
  // The second timer goes on; the first stays where it was.
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return frame.Ticks(2) >= other + 3; }, 5000));
  EXPECT_EQ(frame.Ticks(1), killedAt);
  EXPECT_FALSE(frame.KillTimer(1));
  ASSERT_TRUE(t.Call([&] { frame.DestroyWindow(); }));
  {
    std::lock_guard<std::mutex> g(frame.m);
    for (auto& id : frame.threads) EXPECT_EQ(id, uiThread);
  }
  EXPECT_EQ(frame.SetTimer(3, 10), 0u);  // no window, no timer
}

TEST_F(UiTest, WaitMessageBlocksUntilSomethingArrivesOrTheTimeRunsOut) {
  plat::SetTimeScale(1.0);
  double cpu = uitest::ThreadCpuMs();
  const long wakes = hubrix::test::ThreadWakeUps();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitMessage(300));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  // Blocked, not spinning or polling (see ThreadCost.h).
  EXPECT_LT(uitest::ThreadCpuMs() - cpu, 150);
  EXPECT_LE(hubrix::test::ThreadWakeUps() - wakes, hubrix::test::kBlockingWakeUps);

  QueueId me = CurrentQueue();
  std::thread poster([me] { PostThreadMessage(me, kWmUser + 1); });
  EXPECT_TRUE(WaitMessage(5000));
  poster.join();
  EXPECT_TRUE(PumpOneMessage());
  EXPECT_FALSE(PumpOneMessage());
}

TEST_F(UiTest, RunMessageLoopEndsWithTheQuitCode) {
  QueueId me = CurrentQueue();
  std::thread quitter([me] { PostToThread(me, [] { PostQuitMessage(7); }); });
  EXPECT_EQ(RunMessageLoop(), 7);
  quitter.join();
}

// The traffic monitor: a frame on its own thread with a read-only multi-line
// edit; text from other threads is appended by the window's own thread.
class MonitorWnd : public FrameWindow {
 public:
  Control* edit = nullptr;
  std::string text;
  std::vector<int> sizes;
  void OnCreate() override {
    edit = CreateControl("Edit", 1234, "",
                         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_MULTILINE |
                             ES_AUTOVSCROLL,
                         Rect{});
  }
  void OnSize(int cx, int cy) override {
    if (edit == nullptr) return;
    edit->MoveWindow(Rect{10, 10, cx - 10, cy / 2 - 10});
    edit->SetWindowText(text);
    edit->LineScroll(5000);
    sizes.push_back(cx);
  }
  void AppendText(const std::string& t) {
    text += t + "\r\n";
    edit->SetWindowText(text);
    edit->LineScroll(edit->GetLineCount());
  }
  int saveAs = 0;
  bool OnCommand(int id, int) override {
    if (id == 57604) ++saveAs;
    return id == 57604;
  }
};

TEST_F(UiTest, AFrameWithAReadOnlyEditRunsOnItsOwnThread) {
  UiThread t;
  MonitorWnd wnd;
  ASSERT_TRUE(t.Start([&] { return wnd.Create("Traffic", WS_OVERLAPPEDWINDOW, 206); }));
  ASSERT_NE(wnd.edit, nullptr);
  EXPECT_TRUE(wnd.edit->IsReadOnly());
  EXPECT_TRUE(wnd.edit->IsMultiLine());
  EXPECT_EQ(wnd.edit->GetWindowRect(), (Rect{10, 10, 630, 230}));
  ASSERT_EQ(wnd.Menu().items.size(), 1u);
  EXPECT_EQ(wnd.Menu().items[0].children[0].id, 57604);

  // Two relay threads add lines; each call waits until the window's thread did it.
  std::thread a([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(t.Call([&, i] { wnd.AppendText("To Spectro: " + std::to_string(i)); }));
  });
  std::thread b([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(t.Call([&, i] { wnd.AppendText("From Spectro: " + std::to_string(i)); }));
  });
  a.join();
  b.join();
  std::string text;
  int first = -1;
  ASSERT_TRUE(t.Call([&] {
    text = wnd.edit->GetWindowText();
    first = wnd.edit->GetFirstVisibleLine();
  }));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40);
  EXPECT_NE(text.find("To Spectro: 19\r\n"), std::string::npos);
  EXPECT_NE(text.find("From Spectro: 19\r\n"), std::string::npos);
  EXPECT_EQ(first, 40);  // scrolled to the last line

  // The operator can neither type into it nor does "Save As" change anything.
  ui->Command("Traffic", 57604);
  ASSERT_TRUE(ui->WaitIdle());
  ASSERT_TRUE(t.Call([] {}));
  EXPECT_EQ(wnd.saveAs, 1);
  ASSERT_TRUE(t.Call([&] { wnd.MoveWindow(Rect{0, 0, 800, 600}); }));
  EXPECT_EQ(wnd.edit->GetWindowRect(), (Rect{10, 10, 790, 290}));
  EXPECT_TRUE(ui->LogContains("show frame \"Traffic\""));
  ASSERT_TRUE(t.Call([&] { wnd.DestroyWindow(); }));
}

}  // namespace
